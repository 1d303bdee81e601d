#include "consoleres/consoleres.h"

#include "consoleres/embedded_resources.h"
#include "consoleres/resource_table.h"
#include "platform/codepage.h"

namespace zel::consoleres {
namespace {

// Parsed once, on first use; C++ makes the initialisation thread-safe.
const ResourceTable& EmbeddedTable() {
  static const ResourceTable table = ResourceTable::Parse(
      std::string_view(reinterpret_cast<const char*>(kEmbeddedResourceData),
                       kEmbeddedResourceSize),
      nullptr);
  return table;
}

}  // namespace

std::u16string_view ResourceText(int id) {
  try {
    return EmbeddedTable().Find(id, platform::SystemLanguageId());
  } catch (...) {
    return {};  // the table could not be built (no memory); tried again next call
  }
}

}  // namespace zel::consoleres

const char* cgi_GetMultiByteString(int id, char* buffer, int size) {
  return zel::consoleres::CopyTextA(zel::consoleres::ResourceText(id), buffer, size);
}

const char16_t* cgi_GetUnicodeString(int id, char16_t* buffer, int capacity) {
  return zel::consoleres::CopyTextW(zel::consoleres::ResourceText(id), buffer, capacity);
}
