// getResourceString: the resource texts of zel_consoleres in the ANSI code
// page, converted once per code page and language and kept for the life of
// the process, so the pointers handed out stay valid.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "common/console.h"
#include "consoleres/consoleres.h"
#include "platform/codepage.h"

namespace {

struct NarrowTexts {
  std::mutex mu;
  // (code page, language, id) -> text; entries are never changed or removed.
  std::map<std::tuple<uint32_t, uint16_t, int>, std::string> texts;
};

NarrowTexts& Texts() {
  // Never destroyed: a caller may still hold a text while the process exits.
  static NarrowTexts* texts = new NarrowTexts;
  return *texts;
}

}  // namespace

const char* getResourceString(int id) {
  namespace platform = zel::platform;
  try {
    std::u16string_view wide = zel::consoleres::ResourceText(id);
    if (wide.empty()) return "";
    auto key = std::make_tuple(platform::AnsiCodePage(), platform::SystemLanguageId(), id);
    NarrowTexts& cache = Texts();
    std::lock_guard<std::mutex> lock(cache.mu);
    auto it = cache.texts.find(key);
    if (it == cache.texts.end()) {
      std::string narrow;
      if (platform::FromWide(std::get<0>(key), wide, &narrow) != platform::kConvOk) return "";
      it = cache.texts.emplace(key, std::move(narrow)).first;
    }
    return it->second.c_str();
  } catch (...) {
    return "";  // no memory: an empty text, tried again on the next call
  }
}
