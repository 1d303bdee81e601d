// List answers of the database service split back into records (at LF) and
// fields (at TAB), for the service's tests. A trailing NUL pair (the C&C
// answer's) is dropped. Pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbclient/wire.h"

namespace zel::test {

using AnswerRecords = std::vector<std::vector<std::u16string>>;

inline AnswerRecords Records(const std::string& bytes) {
  std::u16string text = zel::dbclient::FromUtf16LeBytes(bytes.data(), bytes.size());
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  AnswerRecords out;
  size_t at = 0;
  while (at < text.size()) {
    size_t lf = text.find(u'\n', at);
    std::u16string line = text.substr(at, lf == std::u16string::npos ? lf : lf - at);
    at = lf == std::u16string::npos ? text.size() : lf + 1;
    std::vector<std::u16string> fields;
    size_t f = 0;
    while (true) {
      size_t tab = line.find(u'\t', f);
      fields.push_back(line.substr(f, tab == std::u16string::npos ? tab : tab - f));
      if (tab == std::u16string::npos) break;
      f = tab + 1;
    }
    out.push_back(fields);
  }
  return out;
}

// A decimal field as a number.
inline int64_t Num(const std::u16string& s) { return std::stoll(std::string(s.begin(), s.end())); }

}  // namespace zel::test
