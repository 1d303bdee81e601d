// The .reg text reader over arbitrary bytes, and two round trips:
//  - the entries read are written back as text (key lines, value lines by
//    FormatRegValue, deletions); reading that text must give the same
//    entries, without a single error;
//  - the entries are applied to an in-memory registry and exported; the
//    export, read and applied to a second registry, exports the same text.
// The ANSI code page (REGEDIT4 files) is picked by the input size, so
// UTF-8, 1252 and 932 are all tried.
#include <stdlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/reg_format.h"
#include "platform/registry.h"

namespace {

using zel::platform::RegEntry;
using zel::platform::RegParseResult;
using zel::platform::RegStatus;

const char* const kLocales[] = {"C.UTF-8", "en_US.CP1252", "ja_JP.SJIS"};

void Check(bool ok) {
  if (!ok) abort();
}

void AppendKeyLine(std::string* text, const RegEntry& e) {
  *text += e.kind == RegEntry::kDeleteKey ? "[-HKEY_LOCAL_MACHINE" : "[HKEY_LOCAL_MACHINE";
  if (!e.key.empty()) *text += "\\" + e.key;
  *text += "]\n";
}

// The entries as Version 5 text, in their order; every key line starts the
// section its values follow, as in the text they were read from.
std::string WriteEntries(const RegParseResult& parsed) {
  std::string text = "Windows Registry Editor Version 5.00\n\n";
  std::string line;
  for (const RegEntry& e : parsed.entries) {
    switch (e.kind) {
      case RegEntry::kKey:
      case RegEntry::kDeleteKey:
        AppendKeyLine(&text, e);
        break;
      case RegEntry::kValue:
        Check(zel::platform::FormatRegValue(e.name, e.value, &line));
        text += line + "\n";
        break;
      case RegEntry::kDeleteValue:
        // A name the reader accepted is written with the value's own escaping;
        // the name may hold '=' itself, so the separator is the last one
        // (a dword's data has none).
        Check(zel::platform::FormatRegValue(e.name, zel::platform::RegValue::Dword(0), &line));
        text += line.substr(0, line.rfind('=') + 1) + "-\n";
        break;
    }
  }
  return text;
}

bool SameEntry(const RegEntry& a, const RegEntry& b) {
  return a.kind == b.kind && a.key == b.key && a.name == b.name && a.value == b.value;
}

void CheckEntriesRoundTrip(const RegParseResult& first) {
  RegParseResult second = zel::platform::ParseRegFile(WriteEntries(first));
  Check(second.errors.empty());
  Check(second.header == zel::platform::RegHeader::kVersion5);
  Check(second.entries.size() == first.entries.size());
  for (size_t i = 0; i < first.entries.size(); ++i)
    Check(SameEntry(first.entries[i], second.entries[i]));
}

void CheckExportRoundTrip(const RegParseResult& first) {
  auto registry = zel::platform::NewMemRegistry();
  if (zel::platform::ApplyRegEntries(first.entries, registry.get()) != RegStatus::kOk) return;
  std::string exported;
  Check(zel::platform::ExportRegText(*registry, "", &exported) == RegStatus::kOk);

  RegParseResult reread = zel::platform::ParseRegFile(exported);
  Check(reread.errors.empty());
  auto copy = zel::platform::NewMemRegistry();
  Check(zel::platform::ApplyRegEntries(reread.entries, copy.get()) == RegStatus::kOk);
  std::string again;
  Check(zel::platform::ExportRegText(*copy, "", &again) == RegStatus::kOk);
  Check(again == exported);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  setenv("LC_ALL", kLocales[size % 3], 1);
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  RegParseResult first = zel::platform::ParseRegFile(bytes);
  for (const auto& e : first.errors) Check(e.line <= size + 1);
  CheckEntriesRoundTrip(first);
  CheckExportRoundTrip(first);
  return 0;
}
