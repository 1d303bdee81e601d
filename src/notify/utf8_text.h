// The outgoing form of a notification text: narrow text in the ANSI code
// page turned into UTF-8 through UTF-16 (MBWC, code page 0 then 65001, no
// flags), as the mail body and the SNMP trap text leave the library.
// Thread-safe; never throws.
#pragma once

#include <string>

// Stores the UTF-8 form of `ansi` in *utf8 (bytes that are no character of
// the code page become U+FFFD). A null text is empty. False, with *utf8
// unchanged, when the conversion fails (no memory, unknown code page).
bool AnsiToUtf8(const char* ansi, std::string* utf8);
