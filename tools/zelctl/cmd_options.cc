/*
 * Parses a command's arguments into named options and checks numbers against a range. ReadOptions
 * fills a ParsedOptions. NumberOption then looks one name up in it and parses the value with
 * ParseNumber, leaving the caller's default in place when the option was not given.
 */
#include "cmd_options.h"

#include <errno.h>
#include <stdlib.h>

namespace zelctl {

bool ReadOptions(const Args& args, size_t first, const std::set<std::string>& valued,
                 const std::set<std::string>& flags, ParsedOptions* out, std::string* error) {
  for (size_t i = first; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Repeats are caught by name. An argument that follows a valued option is taken as its value
    // even if it looks like an option name.
    if (out->Has(a)) {
      *error = a + " is given twice";
      return false;
    }
    if (flags.count(a) != 0) {
      out->flags.insert(a);
    } else if (valued.count(a) != 0) {
      if (i + 1 >= args.size()) {
        *error = a + " needs a value";
        return false;
      }
      // ++i steps past the value, so the value is never read as an option.
      out->values[a] = args[++i];
    } else {
      *error = "unknown option '" + a + "'";
      return false;
    }
  }
  return true;
}

bool ParseNumber(const std::string& text, int64_t lo, int64_t hi, int64_t* out) {
  // strtoll would accept a leading '+', so it is refused here. "0x" alone is too short to count as
  // hex and then fails as decimal at the 'x'.
  if (text.empty() || text[0] == '+') return false;
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  errno = 0;
  char* end = nullptr;
  long long v = strtoll(text.c_str(), &end, hex ? 16 : 10);
  // Refuses overflow (ERANGE), text with no digits, trailing characters as in "12abc", and values
  // outside [lo, hi].
  if (errno != 0 || end == text.c_str() || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool NumberOption(const ParsedOptions& o, const std::string& name, int64_t lo, int64_t hi,
                  int64_t* out, std::string* error) {
  auto it = o.values.find(name);
  // An option that was not given is not an error, and *out keeps the caller's default.
  if (it == o.values.end()) return true;
  if (ParseNumber(it->second, lo, hi, out)) return true;
  *error = name + " must be a number from " + std::to_string(lo) + " to " + std::to_string(hi) +
           ", not '" + it->second + "'";
  return false;
}

}  // namespace zelctl
