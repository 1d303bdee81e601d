#include "platform/codepage.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "support/test_root.h"

namespace zel::platform {
namespace {

using test::ScopedEnv;

// Every code page of the conversion table.
constexpr uint32_t kTableCodePages[] = {65001, 1200,  1252,  1250,  1251,  1253,  1254,  1255,
                                        1256,  1257,  1258,  874,   932,   936,   949,   950,
                                        20127, 20932, 28591, 28592, 28605, 50220, 51949, 54936};

std::string LeBytes(std::u16string_view wide) {
  std::string bytes;
  for (char16_t u : wide) {
    bytes.push_back(static_cast<char>(u & 0xFF));
    bytes.push_back(static_cast<char>(u >> 8));
  }
  return bytes;
}

std::u16string FromLeBytes(std::string_view bytes) {
  std::u16string wide;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         static_cast<unsigned char>(bytes[i + 1]) << 8));
  return wide;
}

// What a fresh descriptor makes of all of `in`, back in the initial shift
// state at the end; nullopt when iconv refuses any of it.
std::optional<std::string> IconvOnce(const std::string& to, const std::string& from,
                                     std::string_view in) {
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(in.size() * 8 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  char* dst = out.data();
  size_t room = out.size();
  bool ok = iconv(cd, &src, &left, &dst, &room) != static_cast<size_t>(-1) && left == 0 &&
            iconv(cd, nullptr, nullptr, &dst, &room) != static_cast<size_t>(-1);
  iconv_close(cd);
  if (!ok) return std::nullopt;
  out.resize(out.size() - room);
  return out;
}

// One character outside ASCII that the code page holds, as UTF-16; empty
// when it holds none of the candidates.
std::u16string NonAsciiOf(uint32_t cp) {
  for (const char16_t* c : {u"\u00E9", u"\u65E5", u"\u0416", u"\u03B1", u"\u05D0", u"\u0E01",
                            u"\u0103", u"\u20AC"}) {
    if (IconvOnce(CodesetName(cp), "UTF-16LE", LeBytes(c))) return c;
  }
  return u"";
}

std::string AllAscii() {
  std::string s;
  for (int c = 0; c < 128; ++c) s.push_back(static_cast<char>(c));
  return s;
}

TEST(CodePage, FromLocaleEnvironment) {
  struct Case {
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    uint32_t codePage;
    uint16_t langId;
  } cases[] = {
      {nullptr, nullptr, nullptr, 65001, 1033},
      {"C", nullptr, nullptr, 65001, 1033},
      {"POSIX", nullptr, "ja_JP.SJIS", 65001, 1033},  // LC_ALL wins
      {nullptr, nullptr, "ja_JP.UTF-8", 65001, 1041},
      {nullptr, "ja_JP.SJIS", "en_US.UTF-8", 932, 1041},
      {nullptr, nullptr, "en_US.CP1252", 1252, 1033},
      {nullptr, nullptr, "de_DE.ISO-8859-1", 28591, 1031},
      {nullptr, nullptr, "en_GB.utf8", 65001, 2057},
      {"", nullptr, "fr_FR.UTF-8@euro", 65001, 1036},
  };
  for (const auto& c : cases) {
    ScopedEnv a("LC_ALL", c.lcAll), b("LC_CTYPE", c.lcCtype), d("LANG", c.lang);
    EXPECT_EQ(AnsiCodePage(), c.codePage) << (c.lang ? c.lang : "") << (c.lcAll ? c.lcAll : "");
    EXPECT_EQ(SystemLanguageId(), c.langId) << (c.lang ? c.lang : "");
  }
}

TEST(CodePage, ConvertsKnownCodePages) {
  std::u16string w;
  ASSERT_EQ(ToWide(1252, "\xE9\x80", &w), kConvOk);
  EXPECT_EQ(w, u"\u00E9\u20AC");
  std::string n;
  ASSERT_EQ(FromWide(65001, w, &n), kConvOk);
  EXPECT_EQ(n, "\xC3\xA9\xE2\x82\xAC");
  ASSERT_EQ(ToWide(932, "\x93\xFA\x96\x7B", &w), kConvOk);  // 日本
  EXPECT_EQ(w, u"\u65E5\u672C");
  ASSERT_EQ(FromWide(kCodePageIso2022Jp, w, &n), kConvOk);
  EXPECT_EQ(n, "\x1B$BF|K\\\x1B(B");  // ends in ESC ( B after the flush
}

TEST(CodePage, InvalidInputIsReplacedOrRefused) {
  std::u16string w = u"keep";
  EXPECT_EQ(ToWide(65001, "a\xFF" "b", &w, /*strict=*/true), kConvNoUnicodeTranslation);
  EXPECT_EQ(w, u"keep");
  ASSERT_EQ(ToWide(65001, "a\xFF" "b", &w), kConvOk);
  EXPECT_EQ(w, u"a\uFFFDb");
  ASSERT_EQ(ToWide(1252, "\x81", &w), kConvOk);  // undefined in CP1252
  EXPECT_EQ(w, u"\uFFFD");
  std::string n;
  ASSERT_EQ(FromWide(1252, u"x\u65E5y", &n), kConvOk);
  EXPECT_EQ(n, "x?y");
  ASSERT_EQ(FromWide(65001, std::u16string(u"a") + char16_t(0xD800) + u"b", &n), kConvOk);
  EXPECT_EQ(n, "a?b");
  EXPECT_EQ(ToWide(4242, "x", &w), kConvInvalidParameter);
  // A replacement inside a JIS run goes out in ASCII mode.
  ASSERT_EQ(FromWide(kCodePageIso2022Jp, u"\u65E5\uFF71\u672C", &n), kConvOk);
  EXPECT_EQ(n, "\x1B$BF|\x1B(B?\x1B$BK\\\x1B(B");
}

// Both directions, through the 7-bit shortcut and through iconv, against a
// fresh descriptor: the same text, or, where iconv refuses the input, a
// refused strict conversion. The texts run ASCII, mixed, then ASCII again,
// so a shift state or a shortcut left over from the call before shows. 48
// descriptors are more than a thread keeps, so some are closed and opened
// again on the way.
TEST(CodePage, EveryCodePageGivesWhatIconvGives) {
  for (uint32_t cp : kTableCodePages) {
    const std::string name = CodesetName(cp);
    const std::u16string other = NonAsciiOf(cp);
    if (cp != 20127) {
      ASSERT_FALSE(other.empty()) << name;
    }
    const std::string all = AllAscii();
    std::vector<std::u16string> texts = {u"Outbreak: 12 on PC-01\t~\\[]{}|`@^_+-\r\n", u"x",
                                         std::u16string(all.begin(), all.end())};
    if (!other.empty()) texts.push_back(u"ab" + other + u"cd");
    texts.push_back(texts[0]);
    for (const std::u16string& wide : texts) {
      SCOPED_TRACE(name + " " + std::to_string(wide.size()) + " units");
      // Narrowing.
      std::string narrow;
      std::optional<std::string> want = IconvOnce(name, "UTF-16LE", LeBytes(wide));
      if (want) {
        ASSERT_EQ(FromWide(cp, wide, &narrow, /*strict=*/true), kConvOk);
        EXPECT_EQ(narrow, *want);
        ASSERT_EQ(FromWide(cp, wide, &narrow), kConvOk);
        EXPECT_EQ(narrow, *want);
      } else {
        EXPECT_EQ(FromWide(cp, wide, &narrow, true), kConvNoUnicodeTranslation);
      }
      // Widening the code page's form of the text (the 7-bit bytes as they
      // are when the code page cannot hold the text).
      std::string bytes = want ? *want : std::string(wide.begin(), wide.end());
      for (const std::string& in : {bytes, std::string(wide.begin(), wide.end())}) {
        std::u16string back;
        std::optional<std::string> wantBack = IconvOnce("UTF-16LE", name, in);
        if (wantBack) {
          ASSERT_EQ(ToWide(cp, in, &back, /*strict=*/true), kConvOk);
          EXPECT_EQ(back, FromLeBytes(*wantBack));
          ASSERT_EQ(ToWide(cp, in, &back), kConvOk);
          EXPECT_EQ(back, FromLeBytes(*wantBack));
        } else {
          EXPECT_EQ(ToWide(cp, in, &back, true), kConvNoUnicodeTranslation);
        }
      }
    }
  }
}

// A conversion that fails inside a JIS run leaves its descriptor there; the
// next conversion on the thread starts from the initial state all the same.
TEST(CodePage, NextConversionStartsInTheInitialShiftState) {
  std::string n;
  std::u16string w;
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(FromWide(kCodePageIso2022Jp, std::u16string(u"\u65E5") + char16_t(0xD800), &n, true),
              kConvNoUnicodeTranslation);
    ASSERT_EQ(FromWide(kCodePageIso2022Jp, u"\u672C", &n), kConvOk);
    EXPECT_EQ(n, "\x1B$BK\\\x1B(B");
    ASSERT_EQ(FromWide(kCodePageIso2022Jp, u"ok", &n), kConvOk);
    EXPECT_EQ(n, "ok");

    EXPECT_EQ(ToWide(kCodePageIso2022Jp, "\x1B$BF|\xFF", &w, true), kConvNoUnicodeTranslation);
    ASSERT_EQ(ToWide(kCodePageIso2022Jp, "F|", &w), kConvOk);
    EXPECT_EQ(w, u"F|") << "read as ASCII, not as the rest of a JIS run";
  }
}

// The code page 0 stands for is looked up on every call, and a descriptor
// or a shortcut of one code page never serves another.
TEST(CodePage, LocaleSwitchedBetweenCallsTakesEffect) {
  struct Case {
    const char* lcAll;
    std::string narrow;
  } cases[] = {
      {"ja_JP.SJIS", "a\x93\xFA"},
      {"C.UTF-8", "a\xE6\x97\xA5"},
      {"ja_JP.eucJP", "a\xC6\xFC"},
      {"ja_JP.SJIS", "a\x93\xFA"},
  };
  for (const auto& c : cases) {
    ScopedEnv env("LC_ALL", c.lcAll);
    std::string n;
    ASSERT_EQ(FromWide(kCodePageAnsi, u"a\u65E5", &n), kConvOk);
    EXPECT_EQ(n, c.narrow) << c.lcAll;
    std::u16string w;
    ASSERT_EQ(ToWide(kCodePageAnsi, c.narrow, &w), kConvOk);
    EXPECT_EQ(w, u"a\u65E5") << c.lcAll;
  }
  for (int round = 0; round < 2; ++round) {
    std::string n;
    ASSERT_EQ(FromWide(kCodePageUtf16Le, u"ab", &n), kConvOk);
    EXPECT_EQ(n, std::string("a\0b\0", 4));
    ASSERT_EQ(FromWide(kCodePageUtf8, u"ab", &n), kConvOk);
    EXPECT_EQ(n, "ab");
    std::u16string w;
    ASSERT_EQ(ToWide(kCodePageUtf16Le, "ab", &w), kConvOk);
    EXPECT_EQ(w, u"\u6261");
    ASSERT_EQ(ToWide(kCodePageUtf8, "ab", &w), kConvOk);
    EXPECT_EQ(w, u"ab");
  }
}

// Threads converting at once, each through its own descriptors, in code
// pages with and without the 7-bit shortcut and with shift states.
TEST(CodePage, ConcurrentConversionsAreCorrect) {
  struct Job {
    uint32_t cp;
    std::u16string wide;
    std::string narrow;
  };
  std::vector<Job> jobs;
  for (uint32_t cp : {kCodePageUtf8, 932u, kCodePageIso2022Jp, kCodePageUtf16Le, 1252u}) {
    for (std::u16string wide : {std::u16string(u"PC-01 EICAR"), u"PC-" + NonAsciiOf(cp)}) {
      std::string narrow;
      ASSERT_EQ(FromWide(cp, wide, &narrow, true), kConvOk) << cp;
      jobs.push_back({cp, wide, narrow});
    }
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        const Job& job = jobs[(static_cast<size_t>(i) * 3 + static_cast<size_t>(t)) % jobs.size()];
        std::string n;
        std::u16string w;
        if (FromWide(job.cp, job.wide, &n) != kConvOk || n != job.narrow) ++wrong;
        if (ToWide(job.cp, job.narrow, &w) != kConvOk || w != job.wide) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Whether ASCII text may skip the round trip through UTF-16: code sets
// that keep ASCII as it is, and those that do not (a shift state, two-byte
// units, or unknown to iconv).
TEST(CodePage, KeepsAsciiOnlyWhereTheRoundTripChangesNothing) {
  struct Case {
    uint32_t codePage;
    bool keeps;
  } cases[] = {
      {kCodePageUtf8, true}, {1252, true},  {20127, true}, {28591, true},  {936, true},
      {50220, false},        {1200, false}, {99999, false},
  };
  for (const Case& c : cases) EXPECT_EQ(KeepsAscii(c.codePage), c.keeps) << c.codePage;
  EXPECT_TRUE(IsAscii("plain text\t\r\n"));
  EXPECT_FALSE(IsAscii("caf\xC3\xA9"));
  EXPECT_TRUE(IsAscii(""));
}

TEST(CodePage, CutsAtCharacterBoundaries) {
  struct Case {
    uint32_t cp;
    std::string text;
    size_t max;
    size_t want;
  } cases[] = {
      {65001, "abc", 5, 3},
      {65001, "ab\xC3\xA9", 3, 2},           // never half of é
      {65001, "\xE2\x82\xAC\xE2\x82\xAC", 5, 3},
      {65001, "\xF0\x9F\x98\x80x", 3, 0},
      {932, "a\x93\xFA\x96\x7B", 2, 1},      // lead byte left out
      {932, "a\x93\xFA\x96\x7B", 3, 3},
      {932, "\xB1\xB2", 1, 1},               // half-width katakana is one byte
      {1252, "\xE9\xE9\xE9", 2, 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CutAtCharBoundary(c.text.data(), c.text.size(), c.max, c.cp), c.want)
        << c.cp << " " << c.max;
}

}  // namespace
}  // namespace zel::platform
