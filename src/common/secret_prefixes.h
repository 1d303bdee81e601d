// The prefixes that name a stored secret's scheme, exactly as written.
#pragma once

#include <string_view>

namespace zel {

inline constexpr std::string_view kPrefixCrypt = "!CRYPT!";
inline constexpr std::string_view kPrefixCryptEx = "!CRYPTEX!";
inline constexpr std::string_view kPrefixCryptEx3 = "!CRYPTEX3!";
inline constexpr std::string_view kPrefixCryptCstEx = "!CRYPTCSTEX!";
inline constexpr std::string_view kPrefixCryptNg = "!CRYPTNG!";
inline constexpr std::string_view kPrefixCryptNgs = "!CRYPTNGS!";

// The schemes that drop this many leading bytes of their plain text.
inline constexpr size_t kSaltBytes = 3;

}  // namespace zel
