// The message of a direct notification (NodifyByEmail, NodifyByEventLog,
// NodifyBySNMP): the caller's template expanded by its argument kind.
//
//  kind 2 (kTextArguments):    the text expansion with the four texts, or
//                              the plain one when there are none;
//  kind 3 (kNumericArguments): the numeric expansion with the four
//                              numbers, or the plain one without them;
//  any other kind:             an empty message.
//
// The buffer is sized to the whole expanded text, measured before the one
// expansion (whose escape step rewrites the template in place), so no text
// argument is ever cut. Thread-safe as the expansions are: concurrent calls
// must not share a template. Never throws.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/text_conversion.h"  // zel::MallocPtr
#include "zelnotify.h"

constexpr int32_t kTextArguments = 2;
constexpr int32_t kNumericArguments = 3;

struct DirectMessage {
  zel::MallocPtr<char> text;  // NUL-terminated, ANSI code page
  size_t length = 0;          // bytes without the NUL
};

// Expands `messageTemplate` (may be null: an empty message) into *out and
// traces the arguments at level 8 under "[exportName]". False, with *out
// empty, when the buffer cannot be allocated.
bool ExpandDirectMessage(const char* exportName, char* messageTemplate, int32_t kind,
                         const int32_t* numericArgs, const NotifyStringArgs* textArgs,
                         int32_t unused, DirectMessage* out);
