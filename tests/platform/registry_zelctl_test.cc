// zelctl reg, run as the administrator runs it: the real binary against
// the test's own machine root.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/codepage.h"
#include "platform/registry.h"
#include "support/test_root.h"

namespace zel::platform {
namespace {

// The key as zelctl takes it, with the HKLM hive prefix; kApiKey below is the same key as the
// registry API takes it, relative to HKEY_LOCAL_MACHINE with no hive part.
constexpr const char* kKey = "HKLM\\SOFTWARE\\Quillon\\Test";
constexpr const char* kApiKey = "SOFTWARE\\Quillon\\Test";

// Result of one zelctl run: its exit status, and everything it wrote to standard output and
// standard error.
struct ToolRun {
  // Stays -1 unless the child exited normally, for example when it was killed by a signal or
  // waitpid failed.
  int code = -1;
  std::string out, err;
};

class ZelctlReg : public ::testing::Test {
 protected:
  void SetUp() override {
    // An ASSERT in SetUp ends the test before its body runs, so a missing binary gives this one
    // message rather than a failure in every check.
    ASSERT_EQ(access(exe_.c_str(), X_OK), 0) << exe_ << " is missing: build the zelctl target";
  }

  // zelctl with `args`, `input` on its standard input.
  ToolRun Zelctl(const std::vector<std::string>& args, const std::string& input = "") {
    // The three files live under the test root and are reused on every call; the input is written
    // before fork so the child finds it complete.
    const std::string in = root_.Path("/zelctl.in"), out = root_.Path("/zelctl.out"),
                      err = root_.Path("/zelctl.err");
    root_.WriteFile("/zelctl.in", input);
    std::vector<std::string> all{exe_};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // execv wants non-const char pointers, so they point into the strings of `all`, which lives
    // until execv has copied the arguments.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      // The child opens the three files and dup2 puts them on descriptors 0, 1 and 2; O_TRUNC
      // clears the previous call's output.
      int fds[3] = {open(in.c_str(), O_RDONLY), open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                    open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)};
      for (int i = 0; i < 3; ++i)
        if (fds[i] < 0 || dup2(fds[i], i) < 0) _exit(126);
      // execv passes the current environment, so the LC_ALL in force at fork time is the one
      // zelctl sees.
      execv(exe_.c_str(), argv.data());
      // Reached only if execv itself failed.
      _exit(127);
    }
    ToolRun r;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.code = WEXITSTATUS(status);
    r.out = test::ReadWholeFile(out);
    r.err = test::ReadWholeFile(err);
    return r;
  }

  // Sets through zelctl and insists on success.
  void Set(const std::string& key, const std::string& name, const std::string& type,
           const std::string& data) {
    ToolRun r = Zelctl({"reg", "set", key, name, type, data});
    // ASSERT inside a helper only returns from the helper; the calling test goes on running after
    // a failed set.
    ASSERT_EQ(r.code, 0) << r.err;
  }

  // Raw bytes of the registry's backing file, used to prove that failed commands leave it byte for
  // byte unchanged.
  std::string RegistryFileText() { return test::ReadWholeFile(RegistryFilePath()); }

  // Declared before root_, so members are built in this order: LC_ALL is set before the test root
  // is built and restored only after it is torn down.
  test::ScopedEnv locale_{"LC_ALL", "C.UTF-8"};  // arguments and output in UTF-8
  test::TestRoot root_;
  const std::string exe_ = test::BinDir() + "/zelctl";
};

TEST_F(ZelctlReg, EveryTypeRoundTripsThroughZelctlAndTheApi) {
  struct Case {
    const char* type;
    std::string data;
    std::string printed;
    // What the API must hold after zelctl set, and what an API set must print through zelctl get.
    RegValue value;
  } cases[] = {
      {"REG_SZ", "C:\\Program Files\\\"Zel\" é", "C:\\Program Files\\\"Zel\" é\n",
       RegValue::String(u"C:\\Program Files\\\"Zel\" é")},
      {"REG_SZ", "", "\n", RegValue::String(u"")},
      {"REG_EXPAND_SZ", "%SystemRoot%\\x", "%SystemRoot%\\x\n",
       RegValue::String(u"%SystemRoot%\\x", kRegExpandSz)},
      {"REG_MULTI_SZ", "a\\0b c\\0日本", "a\nb c\n日本\n", RegValue::MultiString({u"a", u"b c", u"日本"})},
      {"REG_MULTI_SZ", "one\\0", "one\n", RegValue::MultiString({u"one"})},
      {"REG_MULTI_SZ", "", "", RegValue::MultiString({})},
      {"REG_DWORD", "40", "40\n", RegValue::Dword(40)},
      {"REG_DWORD", "0xFFFFFFFF", "4294967295\n", RegValue::Dword(0xFFFFFFFF)},
      {"reg_dword", "0", "0\n", RegValue::Dword(0)},
      {"REG_QWORD", "18446744073709551615", "18446744073709551615\n",
       RegValue::Qword(0xFFFFFFFFFFFFFFFFull)},
      {"REG_QWORD", "0x10", "16\n", RegValue::Qword(16)},
      {"REG_BINARY", "00ff10", "00ff10\n", RegValue::Binary({0x00, 0xFF, 0x10})},
      {"REG_BINARY", "0A,1b", "0a1b\n", RegValue::Binary({0x0A, 0x1B})},
      {"REG_BINARY", "", "\n", RegValue::Binary({})},
  };
  // The literal "\\0" in the multi-string cases is a two-character separator for zelctl, not a
  // NUL; an empty REG_MULTI_SZ prints nothing at all, while an empty REG_SZ prints a bare newline.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.data);
    // Two names per case, v0 and w0, then v1 and w1, so the value written through the API never
    // overwrites the one written through zelctl; n advances once, in the second expression.
    std::string name = "v" + std::to_string(n), apiName = "w" + std::to_string(n++);
    Set(kKey, name, c.type, c.data);
    RegValue got;
    ASSERT_EQ(GetRegistry().GetValue(kApiKey, name, &got), RegStatus::kOk);
    EXPECT_EQ(got, c.value);
    ToolRun r = Zelctl({"reg", "get", kKey, name});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, c.printed);

    ASSERT_EQ(GetRegistry().SetValue(kApiKey, apiName, c.value), RegStatus::kOk);
    // Spelled in lower case with the long hive name, so the lookup must ignore case and accept
    // both hive spellings.
    r = Zelctl({"reg", "get", "hkey_local_machine\\software\\quillon\\test", apiName});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, c.printed);
  }
}

TEST_F(ZelctlReg, UsageErrorsExitTwoAndChangeNothing) {
  // Each case is a usage error: missing or extra arguments, an unknown type, numbers beyond range
  // (4294967296 is one past the DWORD maximum, 18446744073709551616 one past QWORD), an odd count
  // of hex digits, an empty string inside a multi-string, a newline in a name, a hive other than
  // HKLM, no hive, an empty path component, or a 256-character component.
  const std::vector<std::vector<std::string>> cases = {
      {"reg"},
      {"reg", "frobnicate"},
      {"reg", "set", kKey, "n", "REG_SZ"},
      {"reg", "set", kKey, "n", "REG_FOO", "1"},
      {"reg", "set", kKey, "n", "REG_DWORD", "4294967296"},
      {"reg", "set", kKey, "n", "REG_DWORD", "-1"},
      {"reg", "set", kKey, "n", "REG_DWORD", "12abc"},
      {"reg", "set", kKey, "n", "REG_DWORD", "0x"},
      {"reg", "set", kKey, "n", "REG_DWORD", ""},
      {"reg", "set", kKey, "n", "REG_QWORD", "18446744073709551616"},
      {"reg", "set", kKey, "n", "REG_BINARY", "abc"},
      {"reg", "set", kKey, "n", "REG_BINARY", "zz"},
      {"reg", "set", kKey, "n", "REG_MULTI_SZ", "a\\0\\0b"},
      {"reg", "set", kKey, "n", "REG_SZ", "\xff\xfe not UTF-8"},
      {"reg", "set", kKey, "two\nlines", "REG_SZ", "x"},
      {"reg", "set", "HKCU\\Software\\x", "n", "REG_SZ", "x"},
      {"reg", "set", "HKEY_USERS\\x", "n", "REG_SZ", "x"},
      {"reg", "set", "SOFTWARE\\x", "n", "REG_SZ", "x"},
      {"reg", "set", "HKLM", "n", "REG_SZ", "x"},
      {"reg", "set", "HKLM\\a\\\\b", "n", "REG_SZ", "x"},
      {"reg", "set", "HKLM\\" + std::string(256, 'k'), "n", "REG_SZ", "x"},
      {"reg", "get", kKey},
      {"reg", "get", kKey, "n", "extra"},
      {"reg", "delete", "HKLM"},
      {"reg", "delete", kKey, "n", "extra"},
      {"reg", "list"},
      {"reg", "import"},
      {"reg", "export", kKey, "extra"},
      {"reg", "export", "HKCU"},
  };
  for (const auto& args : cases) {
    // Traces the subcommand and its first argument; the bare {"reg"} case has neither and gets an
    // empty trace.
    SCOPED_TRACE(args.size() > 1 ? args[1] + " " + (args.size() > 2 ? args[2] : "") : "");
    ToolRun r = Zelctl(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("usage: zelctl reg"), std::string::npos) << r.err;
  }
  // Nothing was set before the loop, so any change at all would leave the file non-empty.
  EXPECT_TRUE(RegistryFileText().empty());
}

TEST_F(ZelctlReg, MissingKeysAndValuesExitOne) {
  // The key exists and holds one value, so "get nope" checks a missing value inside an existing
  // key, separately from a missing key.
  Set(kKey, "there", "REG_SZ", "x");
  const std::vector<std::vector<std::string>> cases = {
      {"reg", "get", kKey, "nope"},          {"reg", "get", "HKLM\\No\\Such", "v"},
      {"reg", "delete", kKey, "nope"},       {"reg", "delete", "HKLM\\No\\Such"},
      {"reg", "list", "HKLM\\No"},           {"reg", "export", "HKLM\\No"},
      {"reg", "import", "/no/such/file.reg"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[1] + " " + args[2]);
    ToolRun r = Zelctl(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.out.empty());
    EXPECT_FALSE(r.err.empty());
  }
}

TEST_F(ZelctlReg, ListDeleteAndHelp) {
  const std::string sub = std::string(kKey) + "\\Sub";
  Set(kKey, "v1", "REG_SZ", "x");
  Set(kKey, "v2", "REG_DWORD", "7");
  Set(kKey, "M", "REG_MULTI_SZ", "a\\0b");
  Set(sub, "s", "REG_SZ", "y");
  Set(kKey, "", "REG_SZ", "def");
  ToolRun r = Zelctl({"reg", "list", kKey});
  EXPECT_EQ(r.code, 0);
  // The expected listing uses the long hive name, shows the values in the order they were set with
  // the empty name as (Default) and multi-strings joined by \0, then a blank line and each subkey
  // as a header only.
  EXPECT_EQ(r.out,
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon\\Test\n"
            "    v1    REG_SZ    x\n"
            "    v2    REG_DWORD    7\n"
            "    M    REG_MULTI_SZ    a\\0b\n"
            "    (Default)    REG_SZ    def\n"
            "\n"
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon\\Test\\Sub\n");
  EXPECT_EQ(Zelctl({"reg", "get", kKey, ""}).out, "def\n");

  // "V1" deletes v1, so value names match case-insensitively.
  EXPECT_EQ(Zelctl({"reg", "delete", kKey, "V1"}).code, 0);
  EXPECT_EQ(Zelctl({"reg", "get", kKey, "v1"}).code, 1);
  // With a trailing backslash the argument names the key, and deleting it also removes its Sub
  // subkey, as the next check shows.
  EXPECT_EQ(Zelctl({"reg", "delete", kKey + std::string("\\")}).code, 0);
  EXPECT_EQ(Zelctl({"reg", "list", sub}).code, 1);
  // The parent key survives the delete and now lists as a bare header.
  EXPECT_EQ(Zelctl({"reg", "list", "HKLM\\SOFTWARE\\Quillon"}).out,
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon\n");

  // Help goes to standard output with status 0, unlike the usage errors, which exit 2.
  for (const auto& args : std::vector<std::vector<std::string>>{{"reg", "--help"},
                                                                 {"reg", "set", "--help"}}) {
    r = Zelctl(args);
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("usage: zelctl reg set KEY NAME TYPE DATA"), std::string::npos);
  }
}

// What regedit writes when it exports: UTF-16LE with the BOM FF FE, CRLF
// line ends, long hex lists continued, a blank line at the end.
std::string WindowsExportBytes(std::string_view utf8) {
  // The third argument of ToWide is passed as true here; the conversion must report kConvOk.
  std::u16string wide;
  EXPECT_EQ(ToWide(kCodePageUtf8, utf8, &wide, true), kConvOk);
  // Each UTF-16 unit is written low byte first after the BOM, so 'é' (U+00E9) becomes E9 00; a
  // character above U+FFFF arrives from ToWide as two surrogate units.
  std::string out = "\xFF\xFE";
  for (char16_t c : wide) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

TEST_F(ZelctlReg, ImportsAWindowsUtf16Export) {
  // Seeded so the "[-...\\Old]" section must remove a key together with its child, and the "=-"
  // line must remove an existing value.
  Set("HKLM\\SOFTWARE\\Old\\Child", "x", "REG_SZ", "to be deleted");
  Set("HKLM\\SOFTWARE\\Quillon\\Corvane\\service\\Information", "stale", "REG_SZ", "x");
  const std::string file = root_.Path("/windows.reg");
  root_.WriteFile("/windows.reg",
                  WindowsExportBytes(
                      "Windows Registry Editor Version 5.00\r\n"
                      "\r\n"
                      "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Old]\r\n"
                      "\r\n"
                      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon\\Corvane\\service\\Information]\r\n"
                      "\"Local_Path\"=\"C:\\\\Program Files\\\\Quillon\\\\\"\r\n"
                      "@=\"既定値 \U0001F600\"\r\n"
                      "\"stale\"=-\r\n"
                      "\"Action_Length\"=dword:00000028\r\n"
                      "\"Stamp\"=hex(b):00,01,02,03,04,05,06,07\r\n"
                      "\"Expand\"=hex(2):25,00,53,00,79,00,73,00,74,00,65,00,6d,00,52,00,6f,00,6f,"
                      "00,74,00,\\\r\n"
                      "  25,00,00,00\r\n"
                      "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
                      "\"Blob\"=hex:de,ad,be,ef\r\n"
                      "\r\n"
                      "\r\n"));
  ToolRun r = Zelctl({"reg", "import", file});
  ASSERT_EQ(r.code, 0) << r.err;

  const char* key = "SOFTWARE\\Quillon\\Corvane\\service\\Information";
  // Escaped backslashes collapse to single ones; hex(b) is read little-endian, so 00,01,...,07
  // gives 0x0706050403020100; hex(2) and hex(7) hold UTF-16LE text, with the continued line after
  // the trailing backslash joined on.
  const std::pair<const char*, RegValue> want[] = {
      {"Local_Path", RegValue::String(u"C:\\Program Files\\Quillon\\")},
      {"", RegValue::String(u"既定値 \U0001F600")},
      {"Action_Length", RegValue::Dword(40)},
      {"Stamp", RegValue::Qword(0x0706050403020100ull)},
      {"Expand", RegValue::String(u"%SystemRoot%", kRegExpandSz)},
      {"Multi", RegValue::MultiString({u"a", u"b"})},
      {"Blob", RegValue::Binary({0xDE, 0xAD, 0xBE, 0xEF})},
  };
  for (const auto& [name, value] : want) {
    RegValue got;
    ASSERT_EQ(GetRegistry().GetValue(key, name, &got), RegStatus::kOk) << name;
    EXPECT_EQ(got, value) << name;
  }
  RegValue got;
  EXPECT_EQ(GetRegistry().GetValue(key, "stale", &got), RegStatus::kNotFound);
  EXPECT_EQ(GetRegistry().OpenKey("SOFTWARE\\Old"), RegStatus::kNotFound);
  EXPECT_EQ(Zelctl({"reg", "get", std::string("HKLM\\") + key, "Local_Path"}).out,
            "C:\\Program Files\\Quillon\\\n");
}

TEST_F(ZelctlReg, AnImportWithABadLineChangesNothing) {
  Set(kKey, "keep", "REG_DWORD", "1");
  const std::string before = RegistryFileText();
  struct Case {
    const char* what;
    std::string text;
    // Substrings that must all appear on standard error.
    std::vector<std::string> reported;
  } cases[] = {
      {"bad lines",
       "Windows Registry Editor Version 5.00\n\n"
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\New]\n"
       "\"ok\"=\"1\"\n"
       "\"bad\"=dword:xyz\n"
       "[HKEY_CURRENT_USER\\Software]\n"
       "\"a\"=\"1\"\n"
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon\\Test]\n"
       "\"keep\"=-\n",
       {"import.reg:5:", "import.reg:6:", "import.reg:7:", "nothing was changed"}},
      {"no header", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\New]\n\"ok\"=\"1\"\n",
       {"import.reg:1: not a .reg file"}},
      {"empty file", "", {"import.reg:1:"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    root_.WriteFile("/import.reg", c.text);
    ToolRun r = Zelctl({"reg", "import", root_.Path("/import.reg")});
    EXPECT_EQ(r.code, 1);
    for (const std::string& s : c.reported) EXPECT_NE(r.err.find(s), std::string::npos) << r.err;
    // Even the good lines of a rejected file must not be applied.
    EXPECT_EQ(RegistryFileText(), before);
  }
  // The same text without its bad lines goes in, from standard input.
  ToolRun r = Zelctl({"reg", "import", "-"}, "Windows Registry Editor Version 5.00\n\n"
                                         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\New]\n\"ok\"=\"1\"\n"
                                         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon\\Test]\n"
                                         "\"keep\"=-\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Zelctl({"reg", "get", "HKLM\\SOFTWARE\\New", "ok"}).out, "1\n");
  EXPECT_EQ(Zelctl({"reg", "get", kKey, "keep"}).code, 1);
}

TEST_F(ZelctlReg, Regedit4AndTheLocaleCodePage) {
  // Overrides the fixture's UTF-8 locale for this test only; a REGEDIT4 file is read in the
  // locale's code page, and in hex(2) each byte is one character.
  test::ScopedEnv locale("LC_ALL", "en_US.CP1252");
  root_.WriteFile("/old.reg",
                  "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon\\Test]\r\n"
                  "\"Name\"=\"caf\xE9\"\r\n"
                  "\"Exp\"=hex(2):25,41,25,e9,00\r\n");
  ToolRun r = Zelctl({"reg", "import", root_.Path("/old.reg")});
  ASSERT_EQ(r.code, 0) << r.err;
  RegValue got;
  ASSERT_EQ(GetRegistry().GetValue(kApiKey, "Name", &got), RegStatus::kOk);
  EXPECT_EQ(got, RegValue::String(u"café"));
  ASSERT_EQ(GetRegistry().GetValue(kApiKey, "Exp", &got), RegStatus::kOk);
  EXPECT_EQ(got, RegValue::String(u"%A%é", kRegExpandSz));
  // Shown and taken in the locale's code page; the file stays UTF-8.
  EXPECT_EQ(Zelctl({"reg", "get", kKey, "Name"}).out, "caf\xE9\n");
  Set(kKey, "Set", "REG_SZ", "na\xEFve");
  ASSERT_EQ(GetRegistry().GetValue(kApiKey, "Set", &got), RegStatus::kOk);
  EXPECT_EQ(got, RegValue::String(u"naïve"));
  // The backing file is searched for the UTF-8 form, whatever the locale.
  EXPECT_NE(RegistryFileText().find("\"Set\"=\"naïve\""), std::string::npos);
}

TEST_F(ZelctlReg, ExportGivesTextThatImportsToTheSameRegistry) {
  Set(kKey, "s", "REG_SZ", "line\\with \"quotes\"");
  Set(kKey, "e", "REG_EXPAND_SZ", "%TEMP%");
  Set(kKey, "m", "REG_MULTI_SZ", "a\\0b");
  Set(kKey, "d", "REG_DWORD", "5");
  Set(kKey, "q", "REG_QWORD", "5");
  // 200 hex digits make a 100-byte value whose export line is far longer than any other.
  Set(kKey, "b", "REG_BINARY", std::string(200, 'e'));
  Set(std::string(kKey) + "\\Sub", "", "REG_SZ", "x");
  ToolRun all = Zelctl({"reg", "export"});
  ASSERT_EQ(all.code, 0);
  // A full export is exactly the backing file's text.
  EXPECT_EQ(all.out, RegistryFileText());
  ToolRun sub = Zelctl({"reg", "export", std::string(kKey) + "\\Sub"});
  EXPECT_EQ(sub.out,
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon\\Test\\Sub]\n@=\"x\"\n\n");

  // The export is copied to a file under a second test root before being imported again.
  test::TestRoot other;  // a second machine
  other.WriteFile("/export.reg", all.out);
  ToolRun r = Zelctl({"reg", "import", other.Path("/export.reg")});
  ASSERT_EQ(r.code, 0) << r.err;
  // Importing an export and exporting again must reproduce the first export byte for byte.
  EXPECT_EQ(Zelctl({"reg", "export"}).out, all.out);
}

TEST_F(ZelctlReg, PlatformShowsLocalPath) {
  const char* info = "HKLM\\SOFTWARE\\Quillon\\Corvane\\service\\Information";
  // The leading and trailing newlines make each match a whole line.
  EXPECT_NE(Zelctl({"platform"}).out.find("\nLocal_Path:     (not set)\n"), std::string::npos);
  Set(info, "Local_Path", "REG_SZ", "/opt/zel/");
  EXPECT_NE(Zelctl({"platform"}).out.find("\nLocal_Path:     /opt/zel/\n"), std::string::npos);
  // A Local_Path that is not a string is shown as unset.
  Set(info, "Local_Path", "REG_DWORD", "1");
  EXPECT_NE(Zelctl({"platform"}).out.find("\nLocal_Path:     (not set)\n"), std::string::npos);
}

TEST_F(ZelctlReg, WarnsAboutUnreadableLinesAndKeepsTheOldFile) {
  root_.WriteFile("/var/lib/zel/registry.reg",
                  "Windows Registry Editor Version 5.00\n\n"
                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon\\Test]\n"
                  "\"broken\"=dword:nothex\n"
                  "\"kept\"=\"1\"\n");
  ToolRun get = Zelctl({"reg", "get", kKey, "kept"});
  EXPECT_EQ(get.out, "1\n");
  // Reading skips the bad line silently.
  EXPECT_TRUE(get.err.empty()) << get.err;
  ToolRun set = Zelctl({"reg", "set", kKey, "new", "REG_SZ", "2"});
  EXPECT_EQ(set.code, 0);
  // The first write reports the bad line by file and line number.
  EXPECT_NE(set.err.find("registry.reg:4:"), std::string::npos) << set.err;
  EXPECT_NE(set.err.find("corrupt"), std::string::npos) << set.err;
  int copies = 0;
  if (DIR* d = opendir(root_.Path("/var/lib/zel").c_str())) {
    while (dirent* e = readdir(d)) copies += std::string(e->d_name).starts_with("registry.reg.corrupt-");
    closedir(d);
  }
  // Exactly one set-aside copy of the old file is left next to it.
  EXPECT_EQ(copies, 1);
  // The readable values survive the rewrite.
  EXPECT_EQ(Zelctl({"reg", "get", kKey, "kept"}).out, "1\n");
}

}  // namespace
}  // namespace zel::platform
