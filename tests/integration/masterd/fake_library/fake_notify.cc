// libzel_fake_notify.so: the exports of libzelnotify.so that zel-masterd
// calls, recording each call as a line in the file named by ZEL_FAKE_LOG:
//
//   check-begin <channels> <virusHours> <virusLimit> <spywareMinutes>
//               <spywareLimit> <lastVirus> <lastSpyware>
//   check-end <lastVirus> <lastSpyware>
//   ccca <channels> <endTime> <period> <triggerLogTime>
//
// zelNO_doProcess sleeps ZEL_FAKE_CHECK_MS milliseconds between its two
// lines and then stores ZEL_FAKE_SET_VIRUS / ZEL_FAKE_SET_SPYWARE (when
// set) through the time pointers, as a delivered alert does.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "zelnotify.h"

namespace {

void Record(const std::string& line) {
  const char* path = getenv("ZEL_FAKE_LOG");
  if (path == nullptr) return;
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string text = line + "\n";
  ssize_t n = write(fd, text.data(), text.size());
  (void)n;
  close(fd);
}

long long EnvNumber(const char* name, long long fallback) {
  const char* v = getenv(name);
  return v != nullptr && *v != '\0' ? strtoll(v, nullptr, 10) : fallback;
}

}  // namespace

extern "C" {

ZEL_EXPORT int zelNO_doProcess(int channels, int virusHours, int virusLimit, int spywareMinutes,
                               int spywareLimit, int64_t* lastVirus, int64_t* lastSpyware, int) {
  char line[256];
  snprintf(line, sizeof line, "check-begin %d %d %d %d %d %lld %lld", channels, virusHours,
           virusLimit, spywareMinutes, spywareLimit, static_cast<long long>(*lastVirus),
           static_cast<long long>(*lastSpyware));
  Record(line);
  long long ms = EnvNumber("ZEL_FAKE_CHECK_MS", 0);
  struct timespec ts = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
  while (nanosleep(&ts, &ts) != 0) {
  }
  *lastVirus = EnvNumber("ZEL_FAKE_SET_VIRUS", *lastVirus);
  *lastSpyware = EnvNumber("ZEL_FAKE_SET_SPYWARE", *lastSpyware);
  snprintf(line, sizeof line, "check-end %lld %lld", static_cast<long long>(*lastVirus),
           static_cast<long long>(*lastSpyware));
  Record(line);
  return 1;
}

ZEL_EXPORT void SendOutbreakAlertForCCCA(uint32_t channels, int64_t endTime, uint32_t period,
                                         int64_t triggerLogTime) {
  char line[128];
  snprintf(line, sizeof line, "ccca %u %lld %u %lld", channels, static_cast<long long>(endTime),
           period, static_cast<long long>(triggerLogTime));
  Record(line);
}

ZEL_EXPORT bool NotifyByESMTP(const char*, uint16_t, const char*, const char*, const char*,
                              const char*, const char*, int32_t*) {
  return false;
}
ZEL_EXPORT int32_t NodifyByEmail(const char*, int32_t, const char*, const char*, const char*,
                                 char*, int32_t, const int32_t*, const NotifyStringArgs*, int32_t) {
  return -1;
}
ZEL_EXPORT int32_t NodifyByEventLog(int32_t, int32_t, char*, int32_t, const int32_t*,
                                    const NotifyStringArgs*, int32_t) {
  return -1;
}
ZEL_EXPORT int32_t NodifyBySNMP(char*, int32_t, const char*, char*, int32_t, const int32_t*,
                                const NotifyStringArgs*, int32_t) {
  return -1;
}

}  // extern "C"
