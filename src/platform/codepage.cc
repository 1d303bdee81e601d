#include "platform/codepage.h"

#include <errno.h>
#include <iconv.h>
#include <stdlib.h>
#include <strings.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <new>
#include <vector>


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

// Iconv descriptors, kept per thread. Each thread keeps the descriptors it
// has opened, one per code set and direction (code set to UTF-16LE, or
// UTF-16LE to code set), up to kMaxDescriptors (the least recently used is
// closed beyond that), and closes them when it ends. A descriptor is never
// handed to another thread, so nothing here takes a lock. A conversion run
// while the thread's storage is being torn down opens a descriptor of its
// own.
//
// When a descriptor is opened it is probed once: it "keeps ASCII" when each
// of the 128 7-bit characters, alone and all in one run, converts to itself
// (one byte <-> one UTF-16LE unit) with no byte-order mark and no shift
// sequence around it. 7-bit text in such a code set is widened or narrowed
// without iconv, with the same result.
namespace iconv_cache {

enum class Direction { kToWide, kFromWide };

// A descriptor of the calling thread for the length of one conversion,
// which starts by setting it to its initial shift state. Leases on one
// thread must not be nested.
// The constructor may throw std::bad_alloc.
class Lease {
 public:
  Lease(Direction direction, const std::string& codeset);
  ~Lease();
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  // False when iconv does not know the code set (nothing is cached then).
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }
  bool keepsAscii() const { return keepsAscii_; }

 private:
  iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
  bool keepsAscii_ = false;
  bool owned_ = false;  // a one-off descriptor, closed with the lease
};

constexpr char kWide[] = "UTF-16LE";
// Enough for every code page a process uses; the least recently used
// descriptor is closed to make room beyond it.
constexpr size_t kMaxDescriptors = 16;

bool Failed(iconv_t cd) { return cd == reinterpret_cast<iconv_t>(-1); }

iconv_t Open(Direction direction, const std::string& codeset) {
  return direction == Direction::kToWide ? iconv_open(kWide, codeset.c_str())
                                         : iconv_open(codeset.c_str(), kWide);
}

// The 7-bit characters first .. first + count - 1 as bytes, or as UTF-16LE.
std::string AsciiRun(unsigned first, unsigned count, bool wide) {
  std::string s;
  for (unsigned c = first; c < first + count; ++c) {
    s.push_back(static_cast<char>(c));
    if (wide) s.push_back('\0');
  }
  return s;
}

// Converts all of `in` from the initial shift state back to it; false on
// any error or when the output would not fit a small buffer.
bool ConvertWhole(iconv_t cd, const std::string& in, std::string* out) {
  char buf[1024];
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  char* dst = buf;
  size_t room = sizeof buf;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &src, &left, &dst, &room) == static_cast<size_t>(-1) || left != 0) return false;
  if (iconv(cd, nullptr, nullptr, &dst, &room) == static_cast<size_t>(-1)) return false;
  out->assign(buf, static_cast<size_t>(dst - buf));
  return true;
}

// Whether 7-bit text passes through cd unchanged (see above). Each
// character alone as well as the whole run: a character that only starts
// a sequence (an escape, a shift) fails or changes alone.
bool ProbeKeepsAscii(iconv_t cd, Direction direction) {
  const bool wideIn = direction == Direction::kFromWide;
  auto same = [&](unsigned first, unsigned count) {
    std::string out;
    return ConvertWhole(cd, AsciiRun(first, count, wideIn), &out) &&
           out == AsciiRun(first, count, !wideIn);
  };
  if (!same(0, 128)) return false;
  for (unsigned c = 0; c < 128; ++c)
    if (!same(c, 1)) return false;
  return true;
}

struct Entry {
  Direction direction;
  std::string codeset;
  iconv_t cd;
  bool keepsAscii;
};

// Set once the thread's descriptors are gone (a conversion from a later
// thread_local destructor then opens its own). Trivially destructible, so
// it stays readable to the end of the thread.
thread_local bool t_descriptorsGone = false;

class ThreadDescriptors {
 public:
  ThreadDescriptors() = default;
  ThreadDescriptors(const ThreadDescriptors&) = delete;
  ThreadDescriptors& operator=(const ThreadDescriptors&) = delete;
  ~ThreadDescriptors() {
    for (const Entry& e : entries_) iconv_close(e.cd);
    t_descriptorsGone = true;
  }

  // The entry for the pair, moved to the front; null when none is open.
  const Entry* Find(Direction direction, const std::string& codeset) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
      return e.direction == direction && e.codeset == codeset;
    });
    if (it == entries_.end()) return nullptr;
    std::rotate(entries_.begin(), it, it + 1);
    return &entries_.front();
  }

  // Takes cd (closing it if this throws) and puts it at the front.
  const Entry* Add(Direction direction, const std::string& codeset, iconv_t cd) {
    try {
      Entry e{direction, codeset, cd, ProbeKeepsAscii(cd, direction)};
      if (entries_.size() >= kMaxDescriptors) {
        iconv_close(entries_.back().cd);
        entries_.pop_back();
      }
      entries_.insert(entries_.begin(), std::move(e));
    } catch (...) {
      iconv_close(cd);
      throw;
    }
    return &entries_.front();
  }

 private:
  std::vector<Entry> entries_;  // most recently used first
};

ThreadDescriptors* Descriptors() {
  if (t_descriptorsGone) return nullptr;
  thread_local ThreadDescriptors descriptors;
  return &descriptors;
}

Lease::Lease(Direction direction, const std::string& codeset) {
  ThreadDescriptors* cache = Descriptors();
  if (cache == nullptr) {
    cd_ = Open(direction, codeset);
    owned_ = !Failed(cd_);
    return;  // a fresh descriptor is in its initial state
  }
  const Entry* entry = cache->Find(direction, codeset);
  if (entry == nullptr) {
    iconv_t cd = Open(direction, codeset);
    if (Failed(cd)) return;
    entry = cache->Add(direction, codeset, cd);
  }
  cd_ = entry->cd;
  keepsAscii_ = entry->keepsAscii;
}

Lease::~Lease() {
  if (owned_) iconv_close(cd_);
}

}  // namespace iconv_cache

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

bool IsAsciiUnits(std::u16string_view s) {
  char16_t any = 0;
  for (char16_t u : s) any |= u;
  return any < 0x80;
}

// Output of iconv appended as it comes: bytes as they are, or UTF-16LE
// bytes as units (iconv writes whole characters, so pieces are even).
void AppendOut(std::string* out, const char* bytes, size_t n) { out->append(bytes, n); }
void AppendOut(std::u16string* out, const char* bytes, size_t n) {
  size_t at = out->size();
  out->resize(at + n / 2);
  if constexpr (kLittleEndian) {
    std::memcpy(out->data() + at, bytes, n / 2 * 2);
  } else {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i + 1 < n; i += 2)
      (*out)[at + i / 2] = static_cast<char16_t>(b[i] | (b[i + 1] << 8));
  }
}

// Runs iconv over `in`; on an invalid or unconvertible input unit calls
// onBad(consumedSoFar) which returns how many input bytes to skip (0 = fail)
// and appends any replacement to the output itself.
template <typename Out, typename OnBad>
int Run(iconv_cache::Lease& cv, const char* in, size_t inLen, Out* out, size_t unit, OnBad onBad) {
  out->clear();
  // A cached descriptor's last conversion may have stopped inside a shift
  // (a refused character in a JIS run): start from the initial state.
  iconv(cv.get(), nullptr, nullptr, nullptr, nullptr);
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

bool IsAscii(std::string_view text) {
  unsigned char any = 0;
  for (char c : text) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

bool KeepsAscii(uint32_t codePage) {
  try {
    const std::string codeset = CodesetName(codePage);
    iconv_cache::Lease toWide(iconv_cache::Direction::kToWide, codeset);
    if (!toWide.ok() || !toWide.keepsAscii()) return false;
    iconv_cache::Lease fromWide(iconv_cache::Direction::kFromWide, codeset);
    return fromWide.ok() && fromWide.keepsAscii();
  } catch (const std::bad_alloc&) {
    return false;
  }
}

int ToWide(uint32_t codePage, std::string_view in, std::u16string* out, bool strict) {
  try {
    iconv_cache::Lease cv(iconv_cache::Direction::kToWide, CodesetName(codePage));
    if (!cv.ok()) return kConvInvalidParameter;
    std::u16string wide;
    if (cv.keepsAscii() && IsAscii(in)) {
      // Each byte is its own unit (filled in place: assigning from the
      // bytes' iterators would build a second copy first).
      wide.resize(in.size());
      for (size_t i = 0; i < in.size(); ++i) wide[i] = static_cast<char16_t>(in[i]);
    } else {
      // A byte of input gives at most one unit in the usual code pages, so
      // the text is sized once.
      wide.reserve(in.size());
      int rc = Run(cv, in.data(), in.size(), &wide, 1, [&](size_t, std::u16string* o) -> size_t {
        if (strict) return 0;
        o->push_back(u'\uFFFD');
        return 1;
      });
      if (rc != kConvOk) return rc;
    }
    *out = std::move(wide);
  } catch (const std::bad_alloc&) {
    return kConvNoMemory;
  }
  return kConvOk;
}

int FromWide(uint32_t codePage, std::u16string_view in, std::string* out, bool strict,
             char defaultChar) {
  try {
    iconv_cache::Lease cv(iconv_cache::Direction::kFromWide, CodesetName(codePage));
    if (!cv.ok()) return kConvInvalidParameter;
    std::string result;
    if (cv.keepsAscii() && IsAsciiUnits(in)) {
      result.resize(in.size());
      for (size_t i = 0; i < in.size(); ++i) result[i] = static_cast<char>(in[i]);
    } else {
      // char16_t storage is UTF-16LE already on a little-endian machine.
      std::string le;
      const char* bytes = reinterpret_cast<const char*>(in.data());
      if constexpr (!kLittleEndian) {
        le.resize(in.size() * 2);
        for (size_t i = 0; i < in.size(); ++i) {
          le[2 * i] = static_cast<char>(in[i] & 0xFF);
          le[2 * i + 1] = static_cast<char>(in[i] >> 8);
        }
        bytes = le.data();
      }
      int rc = Run(cv, bytes, in.size() * 2, &result, 2, [&](size_t at, std::string* o) -> size_t {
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
    }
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
