// Creating this machine's key files for `zelctl secret init`: the machine
// key ($ZEL_ROOT/etc/zel/machine.key, 32 random bytes) and the key
// settings file ($ZEL_ROOT/etc/zel/keys.conf). Both are created mode 0600,
// complete or not at all, and an existing file is never replaced.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "common/key_settings.h"

namespace zelctl {

enum class CreateResult { kCreated, kExists, kFailed };

// Writes `content` to a temporary file in the target's directory (created
// when missing), flushes it and links it to `path`, so the file appears
// whole or not at all; an existing `path` is left untouched (kExists).
// On kFailed *error says why.
CreateResult CreateFileExclusive(const std::string& path, std::string_view content, mode_t mode,
                                 std::string* error);

CreateResult CreateMachineKey(std::string* error);

// Fills every entry that `settings` lacks: random bytes for the key
// material, the usual texts for the two legacy key texts.
void FillMissingKeySettings(zel::KeySettings* settings);

// The file's text: one "name = hex" line per present entry, in order.
std::string FormatKeySettings(const zel::KeySettings& settings);

CreateResult CreateKeySettingsFile(const zel::KeySettings& settings, std::string* error);

}  // namespace zelctl
