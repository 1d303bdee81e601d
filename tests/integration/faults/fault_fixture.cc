/*
 * Sets up and tears down the stage every fault test shares. The constructor makes the installation
 * folders under the test root, writes the registry and ini settings for a pager-only virus alert,
 * shortens the database query time-out and then loads the library; the destructor undoes this in
 * reverse order. RunCheck runs one outbreak check, and the trace helpers search the lines the log
 * service has collected. VirusOutbreak is the database answer most tests use.
 */
#include "fault_fixture.h"

#include <time.h>

#include <filesystem>

#include "common/lifecycle.h"
#include "dbclient/db_queries.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "support/registry_values.h"
#include "support/peers.h"
#include "zelnotify.h"

namespace zel::test {

FaultFixture::FaultFixture() : home_(root_.Path("/opt/zel/")) {
  // Reads TZ again so local-time conversions use the UTC value tz_ set, since tz_ is constructed
  // before this body runs.
  tzset();
  std::filesystem::create_directories(home_ + "temp");
  std::filesystem::create_directories(home_ + "Private");
  std::filesystem::create_directories(home_ + "Log");
  SetString(kInfoKey, "Local_Path", home_);
  SetString(kAlertKey, "Pager_Number", "+15550100");
  SetDword("Pager_Port", 1);
  SetString(kAlertKey, "Outbreak_Alert_Pager_Message", "Virus outbreak");
  // Both spyware alert channels are switched off, so only the virus path can deliver.
  Ini("INI_OUTBREAK_ALERT_SPYWARE_SECTION", "Outbreak_Alert_Enable_SMTP", "0");
  Ini("INI_OUTBREAK_ALERT_SPYWARE_SECTION", "Outbreak_Alert_Enable_Pager", "0");
  // The channel's own time-out hook: a silent service fails a request in
  // seconds instead of ten minutes.
  SetDbQueryTimeoutForTesting(2);
  LibraryLoad();
}

FaultFixture::~FaultFixture() {
  LibraryUnload();
  SetDbQueryTimeoutForTesting(0);
}

void FaultFixture::SetString(const char* key, const char* name, const std::string& value) {
  SetRegString(key, name, value);
}

void FaultFixture::SetDword(const char* name, uint32_t value) {
  SetRegDword(kAlertKey, name, value);
}

void FaultFixture::Ini(const char* section, const char* key, const char* value) {
  platform::WritePrivateProfileStringA(section, key, value, (home_ + "zelscan.ini").c_str());
}

int FaultFixture::RunCheck(int64_t* virus, int64_t* spyware, int channels) {
  return zelNO_doProcess(channels, 24, 3, 60, 3, virus, spyware, 0);
}

bool FaultFixture::WaitForAnyTrace(const std::vector<std::string>& texts) {
  // Polls for up to ten seconds and succeeds on the first collected line that contains any of the
  // texts as a substring.
  return WaitUntil(
      [&] {
        for (const LoggedTrace& t : logService_.Lines()) {
          for (const std::string& text : texts) {
            if (t.text.find(text) != std::string::npos) return true;
          }
        }
        return false;
      },
      milliseconds(10000));
}

bool FaultFixture::HasTrace(std::string_view text) const {
  for (const LoggedTrace& t : logService_.Lines()) {
    if (t.text.find(text) != std::string::npos) return true;
  }
  return false;
}

std::string FaultFixture::Traces() const {
  std::string all;
  for (const LoggedTrace& t : logService_.Lines()) all += t.text + "\n";
  return all;
}

FakeAnswer VirusOutbreak(const dbclient::DbRequest& r) {
  FakeAnswer a;
  // rfind at position 0 is a prefix test, so only the virus count query gets the answer 10.
  if (r.text.rfind(u"DB_COUNT_VIRUS\t", 0) == 0) {
    a.messages = {Utf16Le("10")};
  } else {
    a.kind = FakeAnswer::kCloseWithoutWriting;
  }
  return a;
}

}  // namespace zel::test
