// The stage shared by the fault tests: a machine root of its own with an
// installation folder named by Local_Path, the library loaded, a real log
// service collecting the traces, and a pager alert that reaches a modem
// simulator when it is sent. Faults are then put in one peer at a time,
// and each test checks that the call returned, what the trace says and
// that the caller's last-alert times moved only for a delivered alert.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_dbservice.h"
#include "support/logsvc_launcher.h"
#include "support/test_root.h"

namespace zel::test {

class FaultFixture : public ::testing::Test {
 protected:
  static constexpr char kAlertKey[] = "SOFTWARE\\Quillon\\Corvane\\service\\Outbreak_Alert";
  static constexpr char kInfoKey[] = "SOFTWARE\\Quillon\\Corvane\\service\\Information";

  FaultFixture();
  ~FaultFixture() override;

  void SetString(const char* key, const char* name, const std::string& value);
  void SetDword(const char* name, uint32_t value);
  void Ini(const char* section, const char* key, const char* value);

  // One outbreak check with the virus window of 24 hours and the spyware
  // window of 60 minutes, both limits 3.
  int RunCheck(int64_t* virus, int64_t* spyware, int channels);

  // Waits until a line of trace.log contains `text` (or one of `texts`).
  bool WaitForTrace(std::string_view text) { return WaitForAnyTrace({std::string(text)}); }
  bool WaitForAnyTrace(const std::vector<std::string>& texts);
  // Whether a line of trace.log contains `text` now (no wait).
  bool HasTrace(std::string_view text) const;
  // Every trace text so far, one a line, for failure messages.
  std::string Traces() const;

  TestRoot root_;
  ScopedEnv tz_{"TZ", "UTC"};
  ScopedEnv lcAll_{"LC_ALL", "C.UTF-8"};
  std::string home_;
  LogServiceLauncher logService_;
};

// A database service in a virus outbreak: ten detections counted, and
// every other request closed without an answer (an empty list).
FakeAnswer VirusOutbreak(const dbclient::DbRequest& r);

}  // namespace zel::test
