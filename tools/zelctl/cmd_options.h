// Option parsing shared by the commands that take "--name value" options
// (check, ccca, send, config): one reader and the number parsers, so that
// every command refuses bad input the same way.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "command.h"

namespace zelctl {

struct ParsedOptions {
  std::map<std::string, std::string> values;  // "--name" -> value
  std::set<std::string> flags;                // "--name" given without value

  bool Has(const std::string& name) const {
    return values.count(name) != 0 || flags.count(name) != 0;
  }
  std::string Get(const std::string& name, const std::string& fallback = "") const {
    auto it = values.find(name);
    return it == values.end() ? fallback : it->second;
  }
};

// Reads args[first..] as options: names in `valued` take the next argument
// as their value, names in `flags` take none. False with *error set for an
// unknown option, a missing value or an option given twice.
bool ReadOptions(const Args& args, size_t first, const std::set<std::string>& valued,
                 const std::set<std::string>& flags, ParsedOptions* out, std::string* error);

// A decimal number (or 0x hexadecimal) within [lo, hi].
bool ParseNumber(const std::string& text, int64_t lo, int64_t hi, int64_t* out);

// Reads the numeric option `name` into *out when given; false with *error
// set when it is given but not a number within [lo, hi].
bool NumberOption(const ParsedOptions& o, const std::string& name, int64_t lo, int64_t hi,
                  int64_t* out, std::string* error);

}  // namespace zelctl
