// Configuration that cannot be trusted or written: a registry file damaged
// by someone else between two writes, and an INI file whose writes fail
// (through the fault-injecting profile store), both seen through the calls
// the library makes.
#include <gtest/gtest.h>

#include <errno.h>

#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "common/ini_cache.h"
#include "dbclient/pipe_server.h"
#include "fault_fixture.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "support/fake_dbservice.h"
#include "support/modem_sim.h"
#include "support/profile_doubles.h"
#include "zelnotify.h"

namespace zel::test {
namespace {

using platform::RegStatus;

constexpr char kKeyA[] = "SOFTWARE\\Quillon\\Corvane\\service\\Outbreak_Alert";
constexpr char kKeyB[] = "SOFTWARE\\Quillon\\Corvane\\service\\Other";

// Any status other than kOk reads as "<absent>"; the zeroed 512-byte buffer keeps the text
// NUL-terminated.
std::string GetString(const char* key, const char* name) {
  char buf[512] = {};
  uint32_t size = sizeof buf, type = 0;
  if (platform::RegQueryValueA(key, name, &type, buf, &size) != RegStatus::kOk) return "<absent>";
  return buf;
}

RegStatus SetString(const char* key, const char* name, const std::string& value) {
  return platform::RegSetValueA(key, name, platform::kRegSz, value.c_str(),
                                static_cast<uint32_t>(value.size() + 1));
}

// Lists the files beside the registry file whose names start with its name followed by
// ".corrupt-".
std::vector<std::string> CorruptCopies(const std::string& registryPath) {
  std::vector<std::string> out;
  std::filesystem::path p(registryPath);
  for (const auto& e : std::filesystem::directory_iterator(p.parent_path())) {
    std::string name = e.path().filename().string();
    if (name.rfind(p.filename().string() + ".corrupt-", 0) == 0) out.push_back(e.path().string());
  }
  return out;
}

struct RegistryDamage {
  const char* name;
  // Damages the file's text; the values it spares must survive.
  std::function<std::string(const std::string&)> damage;
  std::vector<const char*> spared;  // value names of kKeyA and kKeyB that stay readable
};

// Lets gtest print a case by its name.
void PrintTo(const RegistryDamage& c, std::ostream* os) { *os << c.name; }

// Replaces from the match position, not from the line's start, up to its newline, and keeps that
// newline. The text comes back unchanged when `start` is absent, and everything after the match is
// dropped when no newline follows.
std::string ReplaceLine(const std::string& text, const std::string& start, const std::string& by) {
  size_t at = text.find(start);
  if (at == std::string::npos) return text;
  size_t end = text.find('\n', at);
  return text.substr(0, at) + by + (end == std::string::npos ? "" : text.substr(end));
}

// Each case changes the text differently, and `spared` names the values that must still read back
// afterwards.
const std::vector<RegistryDamage>& Damages() {
  static const std::vector<RegistryDamage> damages = {
      {"GarbageLineBetweenValues",
       [](const std::string& t) { return ReplaceLine(t, "\"Second\"", "\"Second\"=dword:zz\x01"); },
       {"First", "Third"}},
      {"CutInsideTheLastValue",
       [](const std::string& t) { return t.substr(0, t.rfind("\"Third\"") + 10); },
       {"First", "Second"}},
      {"BinaryJunkLine",
       [](const std::string& t) {
         // The explicit length keeps the embedded NULs that a C-string constructor would stop at.
         return ReplaceLine(t, "\"First\"", std::string("\0\0\xff\xfe\x80junk", 10));
       },
       {"Second", "Third"}},
      {"KeyHeaderBroken",
       [](const std::string& t) {
         // Truncates the Other key's header, so Third under kKeyB is not among the spared values.
         return ReplaceLine(t, "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon\\Corvane\\service\\Other]",
                            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon\\Corv");
       },
       {"First", "Second"}},
  };
  return damages;
}

class RegistryDamaged : public ::testing::TestWithParam<RegistryDamage> {
 protected:
  TestRoot root_;
};

TEST_P(RegistryDamaged, NextWriteKeepsEverythingReadableAndTheDamagedCopy) {
  const RegistryDamage& d = GetParam();
  ASSERT_EQ(SetString(kKeyA, "First", "one"), RegStatus::kOk);
  ASSERT_EQ(SetString(kKeyA, "Second", "two"), RegStatus::kOk);
  ASSERT_EQ(SetString(kKeyB, "Third", "three"), RegStatus::kOk);
  const std::string path = platform::RegistryFilePath();
  const std::string damaged = d.damage(ReadWholeFile(path));
  // A damage that changes nothing would make the test meaningless.
  ASSERT_NE(damaged, ReadWholeFile(path));
  // Overwrites the registry file under the test root behind the library's back.
  root_.WriteFile("/var/lib/zel/registry.reg", damaged);

  // The first write after the damage must succeed and keep the spared values.
  ASSERT_EQ(SetString(kKeyA, "Fourth", "four"), RegStatus::kOk) << "the write after the damage";
  EXPECT_EQ(GetString(kKeyA, "Fourth"), "four");
  const std::map<std::string, std::string> values = {
      {"First", "one"}, {"Second", "two"}, {"Third", "three"}};
  for (const char* name : d.spared) {
    // Third is the only value stored under kKeyB.
    const char* key = std::string(name) == "Third" ? kKeyB : kKeyA;
    EXPECT_EQ(GetString(key, name), values.at(name)) << name;
  }
  std::vector<std::string> copies = CorruptCopies(path);
  // The damaged text is kept exactly once, byte for byte.
  ASSERT_EQ(copies.size(), 1u) << "the damaged file is kept once";
  EXPECT_EQ(ReadWholeFile(copies[0]), damaged);
  ASSERT_EQ(SetString(kKeyA, "Fifth", "five"), RegStatus::kOk);
  // A further write adds no second copy, because the file it now reads is sound.
  EXPECT_EQ(CorruptCopies(path).size(), 1u) << "the rewritten file is sound again";
}

// Test names are taken from the case names.
INSTANTIATE_TEST_SUITE_P(Faults, RegistryDamaged, ::testing::ValuesIn(Damages()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- INI files that cannot be written -----------------------------------

struct IniFault {
  const char* name;
  // Arms one kind of failure, with its errno, on the store it is given.
  std::function<void(FaultyProfileStore&)> arm;
};

void PrintTo(const IniFault& c, std::ostream* os) { *os << c.name; }

const std::vector<IniFault>& IniFaults() {
  static const std::vector<IniFault> faults = {
      {"NoRoomToReplace", [](FaultyProfileStore& s) { s.FailReplaces(-1, ENOSPC); }},
      {"ReadOnlyFileSystem", [](FaultyProfileStore& s) { s.FailReplaces(-1, EROFS); }},
      {"LockRefused", [](FaultyProfileStore& s) { s.FailLocks(-1, EACCES); }},
      {"UnreadableForTheEdit", [](FaultyProfileStore& s) { s.FailReads(-1, EIO); }},
  };
  return faults;
}

// FaultFixture supplies home_, Ini(), the trace helpers and RunCheck.
class IniUnwritable : public FaultFixture, public ::testing::WithParamInterface<IniFault> {};

TEST_P(IniUnwritable, CacheWriteFailsVisiblyAndTheFileStays) {
  const std::string ini = home_ + "zelscan.ini";
  Ini("INI_NOTIFICATION_SECTION", "ESMTP_Auth", "1");
  const std::string before = ReadWholeFile(ini);
  CINICache cache;
  cache.setINIFile(ini.c_str(), 0);
  // The cache has read the value 1 before any fault is armed.
  EXPECT_EQ(cache.readINIInt("INI_NOTIFICATION_SECTION", "ESMTP_Auth", 0, 0), 1);

  FaultyProfileStore store;
  // Faults are armed before the scoped store is installed, so they apply only inside the block.
  GetParam().arm(store);
  {
    ScopedProfileStore scoped(&store);
    EXPECT_EQ(cache.writeINIString("INI_NOTIFICATION_SECTION", "ESMTP_Auth", "0"), 0)
        << "a failed write is not reported as written";
    // Reads that the fault spares still see the old value, not the one
    // that was never written.
    if (std::string(GetParam().name) != "UnreadableForTheEdit") {
      EXPECT_EQ(cache.readINIInt("INI_NOTIFICATION_SECTION", "ESMTP_Auth", 0, 0), 1);
    }
  }
  // The file must be byte-for-byte unchanged, with no partial write left behind.
  EXPECT_EQ(ReadWholeFile(ini), before) << "nothing half-written";
  // The errno text after "Error: " is left open.
  EXPECT_TRUE(WaitForTrace("CINICache::writeINIString - Failed to write value to INI file. "
                           "Section: INI_NOTIFICATION_SECTION, Key: ESMTP_Auth, Value: 0, Error: "))
      << Traces();
}

// A spyware alert whose stamps cannot be written to zelscan.ini is still
// sent, and the failed stamp is traced.
TEST_P(IniUnwritable, SpywareAlertGoesOutWithoutItsStamps) {
  Ini("INI_OUTBREAK_ALERT_SPYWARE_SECTION", "Outbreak_Alert_Enable_Pager", "1");
  Ini("INI_OUTBREAK_ALERT_SPYWARE_SECTION", "Outbreak_Alert_Pager_Message", "Spyware outbreak");
  Ini("INI_OUTBREAK_ALERT_SPYWARE_SECTION", "Stamp_Current", "111");
  const std::string before = ReadWholeFile(home_ + "zelscan.ini");
  ModemSim modem(0);
  // Only DB_COUNT_SPYWARE gets an answer, "10". Every other request is closed without data, so
  // there are no virus detections and no list.
  FakeDbService service([](const dbclient::DbRequest& r) {
    FakeAnswer a;
    if (r.text.rfind(u"DB_COUNT_SPYWARE\t", 0) == 0) {
      a.messages = {Utf16Le("10")};
    } else {
      a.kind = FakeAnswer::kCloseWithoutWriting;  // no detections, no list
    }
    return a;
  });
  ASSERT_EQ(service.Start(), 0u);
  FaultyProfileStore store;
  GetParam().arm(store);
  // RunCheck reads these times and may move them forward.
  int64_t virus = 1000, spyware = 2000;
  {
    ScopedProfileStore scoped(&store);
    RunCheck(&virus, &spyware, 0);
  }
  service.Stop();
  EXPECT_EQ(virus, 1000);
  // The spyware time moves exactly when one page went out.
  EXPECT_EQ(spyware != 2000, modem.Texts().size() == 1u)
      << "the time moves exactly when the page went out";
  if (std::string(GetParam().name) == "UnreadableForTheEdit") {
    // Every read of zelscan.ini fails too: the spyware settings read as
    // their defaults (pager on, empty message), and the stamps are not
    // written either.
    EXPECT_EQ(ReadWholeFile(home_ + "zelscan.ini"), before);
    return;
  }
  ASSERT_EQ(modem.Texts().size(), 1u);
  EXPECT_EQ(modem.Texts()[0], "Spyware outbreak");
  // The page was sent, yet zelscan.ini, including Stamp_Current, stays as it was.
  EXPECT_EQ(ReadWholeFile(home_ + "zelscan.ini"), before);
  EXPECT_TRUE(WaitForTrace("[OutBrkAlert] Failed to write Stamp_Current to " + home_ +
                           "zelscan.ini, err = "))
      << Traces();
}

INSTANTIATE_TEST_SUITE_P(Faults, IniUnwritable, ::testing::ValuesIn(IniFaults()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zel::test
