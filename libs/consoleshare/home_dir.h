// The installation directory (Local_Path) as the registry holds it, for the
// console library's own use; getHomeDir (common/console.h) is the caller's
// form. Thread-safe; never throws.
#pragma once

#include <string>

namespace zel::consoleshare {

constexpr char kInformationKey[] = "SOFTWARE\\Quillon\\Corvane\\service\\Information";
constexpr char kLocalPathValue[] = "Local_Path";

// Windows error numbers returned besides the registry's own (RegStatus).
constexpr int kErrorNotEnoughMemory = 8;      // ERROR_NOT_ENOUGH_MEMORY
constexpr int kErrorInvalidData = 13;         // ERROR_INVALID_DATA
constexpr int kErrorInvalidParameter = 87;    // ERROR_INVALID_PARAMETER
constexpr int kErrorInsufficientBuffer = 122; // ERROR_INSUFFICIENT_BUFFER

// Reads the REG_SZ value "Local_Path" of kInformationKey (ANSI code page)
// into *out, ending in '/'. Returns 0, or on failure (*out untouched): the
// registry's status (2 when the value is missing), kErrorInvalidData when
// the value is not a REG_SZ holding an absolute path, or
// kErrorNotEnoughMemory.
int ReadHomeDir(std::string* out);

}  // namespace zel::consoleshare
