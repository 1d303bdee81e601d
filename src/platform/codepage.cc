#include "platform/codepage.h"

#include <errno.h>
#include <iconv.h>
#include <stdlib.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <new>

namespace zel::platform {
namespace {

struct CodePageName {
  uint32_t id;
  const char* iconvName;
};

constexpr CodePageName kCodePages[] = {
    {65001, "UTF-8"},        {1200, "UTF-16LE"},      {1252, "CP1252"},
    {1250, "CP1250"},        {1251, "CP1251"},        {1253, "CP1253"},
    {1254, "CP1254"},        {1255, "CP1255"},        {1256, "CP1256"},
    {1257, "CP1257"},        {1258, "CP1258"},        {874, "CP874"},
    {932, "CP932"},          {936, "CP936"},          {949, "CP949"},
    {950, "CP950"},          {20127, "ASCII"},        {20932, "EUC-JP"},
    {28591, "ISO-8859-1"},   {28592, "ISO-8859-2"},   {28605, "ISO-8859-15"},
    {50220, "ISO-2022-JP"},  {51949, "EUC-KR"},       {54936, "GB18030"},
};

// The locale value that decides LC_CTYPE, as setlocale would pick it.
std::string CtypeLocale() {
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = getenv(var);
    if (v != nullptr && *v != '\0') return v;
  }
  return "C";
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  out.erase(std::remove(out.begin(), out.end(), '-'), out.end());
  out.erase(std::remove(out.begin(), out.end(), '_'), out.end());
  return out;
}

// Codeset of a locale name "lang_TERRITORY.codeset@modifier" to a code page.
uint32_t CodePageOfLocale(const std::string& locale) {
  if (locale == "C" || locale == "POSIX") return kCodePageUtf8;
  size_t dot = locale.find('.');
  if (dot == std::string::npos) {
    // No codeset: glibc's defaults for the few languages we care about.
    return kCodePageUtf8;
  }
  size_t at = locale.find('@', dot);
  std::string codeset =
      Lower(locale.substr(dot + 1, at == std::string::npos ? std::string::npos : at - dot - 1));
  if (codeset == "utf8") return 65001;
  if (codeset == "sjis" || codeset == "shiftjis" || codeset == "cp932" || codeset == "windows31j")
    return 932;
  if (codeset == "eucjp") return 20932;
  if (codeset == "iso88591") return 28591;
  if (codeset == "iso88592") return 28592;
  if (codeset == "iso885915") return 28605;
  if (codeset == "gbk" || codeset == "cp936") return 936;
  if (codeset == "gb18030") return 54936;
  if (codeset == "big5" || codeset == "cp950") return 950;
  if (codeset == "euckr") return 51949;
  if (codeset == "ansix3.41968" || codeset == "ascii") return 20127;
  if (codeset.rfind("cp", 0) == 0) return static_cast<uint32_t>(atoi(codeset.c_str() + 2));
  return kCodePageUtf8;
}

uint32_t Resolve(uint32_t codePage) { return codePage == kCodePageAnsi ? AnsiCodePage() : codePage; }

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Output of iconv appended as it comes: bytes as they are, or UTF-16LE
// bytes as units (iconv writes whole characters, so pieces are even).
void AppendOut(std::string* out, const char* bytes, size_t n) { out->append(bytes, n); }
void AppendOut(std::u16string* out, const char* bytes, size_t n) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i + 1 < n; i += 2)
    out->push_back(static_cast<char16_t>(b[i] | (b[i + 1] << 8)));
}

// Runs iconv over `in`; on an invalid or unconvertible input unit calls
// onBad(consumedSoFar) which returns how many input bytes to skip (0 = fail)
// and appends any replacement to the output itself.
template <typename Out, typename OnBad>
int Run(Iconv& cv, const char* in, size_t inLen, Out* out, size_t unit, OnBad onBad) {
  out->clear();
  char buf[4096];
  char* src = const_cast<char*>(in);
  size_t left = inLen;
  while (true) {
    char* dst = buf;
    size_t room = sizeof buf;
    size_t r = left > 0 ? iconv(cv.get(), &src, &left, &dst, &room)
                        : iconv(cv.get(), nullptr, nullptr, &dst, &room);
    AppendOut(out, buf, static_cast<size_t>(dst - buf));
    if (r != static_cast<size_t>(-1)) {
      if (left == 0) {
        // Flush any shift state (ISO-2022-JP ends with ESC ( B).
        dst = buf;
        room = sizeof buf;
        iconv(cv.get(), nullptr, nullptr, &dst, &room);
        AppendOut(out, buf, static_cast<size_t>(dst - buf));
        return kConvOk;
      }
      continue;
    }
    if (errno == E2BIG) continue;
    if (errno == EILSEQ || errno == EINVAL) {
      // Return to the initial shift state first, so a replacement never
      // lands inside an escape sequence's mode (ISO-2022-JP).
      dst = buf;
      room = sizeof buf;
      iconv(cv.get(), nullptr, nullptr, &dst, &room);
      AppendOut(out, buf, static_cast<size_t>(dst - buf));
      size_t skip = onBad(static_cast<size_t>(src - in), out);
      if (skip == 0) return kConvNoUnicodeTranslation;
      skip = std::min(std::max(skip, unit), left);
      src += skip;
      left -= skip;
      continue;
    }
    return kConvNoUnicodeTranslation;
  }
}

}  // namespace

uint32_t AnsiCodePage() { return CodePageOfLocale(CtypeLocale()); }

std::string CodesetName(uint32_t codePage) {
  codePage = Resolve(codePage);
  for (const auto& cp : kCodePages)
    if (cp.id == codePage) return cp.iconvName;
  return "CP" + std::to_string(codePage);
}

uint16_t SystemLanguageId() {
  std::string locale = CtypeLocale();
  std::string lang = locale.substr(0, locale.find_first_of("_.@"));
  std::string territory;
  size_t us = locale.find('_');
  if (us != std::string::npos) territory = locale.substr(us + 1, 2);
  struct Lang {
    const char* lang;
    const char* territory;
    uint16_t id;
  };
  static constexpr Lang kLangs[] = {
      {"ja", "", 1041},   {"en", "GB", 2057}, {"en", "", 1033},   {"de", "", 1031},
      {"fr", "", 1036},   {"es", "", 3082},   {"it", "", 1040},   {"pt", "BR", 1046},
      {"pt", "", 2070},   {"ru", "", 1049},   {"ko", "", 1042},   {"zh", "TW", 1028},
      {"zh", "HK", 3076}, {"zh", "", 2052},   {"nl", "", 1043},   {"pl", "", 1045},
      {"cs", "", 1029},   {"sv", "", 1053},   {"tr", "", 1055},   {"th", "", 1054},
  };
  for (const auto& l : kLangs) {
    if (lang != l.lang) continue;
    if (*l.territory == '\0' || territory == l.territory) return l.id;
  }
  return 1033;
}

int ToWide(uint32_t codePage, std::string_view in, std::u16string* out, bool strict) {
  std::string name = CodesetName(codePage);
  Iconv cv("UTF-16LE", name.c_str());
  if (!cv.ok()) return kConvInvalidParameter;
  std::u16string wide;
  try {
    // Converted straight into units; a byte of input gives at most one
    // unit in the usual code pages, so the text is sized once.
    wide.reserve(in.size());
    int rc = Run(cv, in.data(), in.size(), &wide, 1, [&](size_t, std::u16string* o) -> size_t {
      if (strict) return 0;
      o->push_back(u'\uFFFD');
      return 1;
    });
    if (rc != kConvOk) return rc;
    *out = std::move(wide);
  } catch (const std::bad_alloc&) {
    return kConvNoMemory;
  }
  return kConvOk;
}

int FromWide(uint32_t codePage, std::u16string_view in, std::string* out, bool strict,
             char defaultChar) {
  std::string name = CodesetName(codePage);
  Iconv cv(name.c_str(), "UTF-16LE");
  if (!cv.ok()) return kConvInvalidParameter;
  try {
    std::string le(in.size() * 2, '\0');
    for (size_t i = 0; i < in.size(); ++i) {
      le[2 * i] = static_cast<char>(in[i] & 0xFF);
      le[2 * i + 1] = static_cast<char>(in[i] >> 8);
    }
    std::string result;
    int rc = Run(cv, le.data(), le.size(), &result, 2, [&](size_t at, std::string* o) -> size_t {
      if (strict) return 0;
      o->push_back(defaultChar);
      // A surrogate pair that cannot be held is one character: skip both units.
      size_t unitIndex = at / 2;
      if (unitIndex + 1 < in.size() && in[unitIndex] >= 0xD800 && in[unitIndex] <= 0xDBFF &&
          in[unitIndex + 1] >= 0xDC00 && in[unitIndex + 1] <= 0xDFFF)
        return 4;
      return 2;
    });
    if (rc != kConvOk) return rc;
    *out = std::move(result);
  } catch (const std::bad_alloc&) {
    return kConvNoMemory;
  }
  return kConvOk;
}

size_t CutAtCharBoundary(const char* s, size_t len, size_t max, uint32_t codePage) {
  if (len <= max) return len;
  const auto* u = reinterpret_cast<const unsigned char*>(s);
  switch (Resolve(codePage)) {
    case 65001: {
      size_t cut = max;
      // Step back over continuation bytes to the start of the character at `cut`.
      while (cut > 0 && (u[cut] & 0xC0) == 0x80) --cut;
      return cut;
    }
    case 932:
    case 936:
    case 949:
    case 950:
    case 54936:
    case 20932:
    case 51949: {
      uint32_t cp = Resolve(codePage);
      size_t pos = 0;
      while (pos < len) {
        unsigned char c = u[pos];
        size_t width = 1;
        if (cp == 932) {
          if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) width = 2;
        } else if (cp == 20932) {
          if (c == 0x8F) width = 3;
          else if (c == 0x8E || c >= 0xA1) width = 2;
        } else if (cp == 54936) {
          if (c >= 0x81 && c <= 0xFE)
            width = (pos + 1 < len && u[pos + 1] >= 0x30 && u[pos + 1] <= 0x39) ? 4 : 2;
        } else if (c >= 0x81 && c <= 0xFE) {
          width = 2;
        }
        if (pos + width > max) break;
        pos += width;
      }
      return pos;
    }
    default:
      return max;
  }
}

}  // namespace zel::platform
