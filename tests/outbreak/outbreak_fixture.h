// A machine for the outbreak engine's unit tests: its own root, an
// installation with Local_Path in an in-memory registry, the Outbreak_Alert
// key, UTC as the local time zone, and a fixed "now".
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "outbreak/alert_clock.h"
#include "outbreak/outbreak_config.h"
#include "platform/codepage.h"
#include "platform/registry.h"
#include "support/console_support.h"
#include "support/fake_dbservice.h"
#include "support/test_root.h"

namespace zel::test {

inline int64_t g_fixedNow = 0;
inline int64_t FixedNow() { return g_fixedNow; }

// Seconds since 1970 of a UTC calendar time.
inline int64_t Utc(int year, int month, int day, int hour, int minute, int second) {
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return static_cast<int64_t>(timegm(&tm));
}

class OutbreakTest : public ::testing::Test {
 protected:
  OutbreakTest() : tz_("TZ", "UTC"), install_(root_) {
    tzset();
    g_fixedNow = Utc(2026, 12, 13, 10, 30, 0);
    outbreak::SetAlertClockForTesting(&FixedNow);
    install_.registry().CreateKey(outbreak::kOutbreakAlertKey);
  }
  ~OutbreakTest() override { outbreak::SetAlertClockForTesting(nullptr); }

  void SetDword(const char* name, uint32_t value) {
    install_.registry().SetValue(outbreak::kOutbreakAlertKey, name,
                                 platform::RegValue::Dword(value));
  }
  void SetString(const char* name, const std::string& value) {
    std::u16string wide;
    platform::ToWide(platform::kCodePageUtf8, value, &wide);
    install_.registry().SetValue(outbreak::kOutbreakAlertKey, name,
                                 platform::RegValue::String(wide));
  }
  // The DWORD, or -1 when absent.
  int64_t Dword(const char* name) {
    platform::RegValue v;
    if (install_.registry().GetValue(outbreak::kOutbreakAlertKey, name, &v) !=
            platform::RegStatus::kOk ||
        v.type != platform::kRegDword || v.data.size() != 4) {
      return -1;
    }
    return static_cast<int64_t>(v.data[0] | v.data[1] << 8 | v.data[2] << 16 |
                                static_cast<uint32_t>(v.data[3]) << 24);
  }
  const std::string& home() const { return install_.home(); }
  std::string File(const std::string& relative) const {
    return ReadWholeFile(home() + relative);
  }

  TestRoot root_;
  ScopedEnv tz_;
  TestInstallation install_;
};

}  // namespace zel::test
