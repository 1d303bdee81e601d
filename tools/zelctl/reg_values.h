// Reading single registry values the way the library reads them (ANSI code
// page texts, DWORDs), for the commands that report or check settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zelctl {

constexpr char kInformationKey[] = "SOFTWARE\\Quillon\\Corvane\\service\\Information";
constexpr char kOutbreakAlertKey[] = "SOFTWARE\\Quillon\\Corvane\\service\\Outbreak_Alert";

// A REG_SZ or REG_EXPAND_SZ value as narrow text; nothing when absent or of
// another type.
std::optional<std::string> RegString(const char* key, const char* name);
// A REG_DWORD value; nothing when absent or of another type.
std::optional<uint32_t> RegDword(const char* key, const char* name);

}  // namespace zelctl
