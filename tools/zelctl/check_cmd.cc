// zelctl check: one outbreak check now, through zelNO_doProcess of
// libzelnotify.so, with zel-masterd's settings and last-alert times unless
// options say otherwise. Prints the decision, the times and the outbreak
// counter before and after. The service's state file is not changed.
#include <stdio.h>
#include <time.h>

#include <climits>
#include <optional>
#include <string>

#include "cmd_options.h"
#include "command.h"
#include "notify_library.h"
#include "reg_values.h"
#include "settings.h"
#include "state_file.h"

namespace zelctl {
namespace {

// This usage text also records the exit codes the command returns.
constexpr char kCheckUsage[] =
    "usage: zelctl check [--channels MASK] [--virus-hours H] [--virus-limit N]\n"
    "                    [--spyware-minutes M] [--spyware-limit N]\n"
    "                    [--last-virus T] [--last-spyware T] [--library FILE]\n"
    "  Runs one outbreak check now through zelNO_doProcess of libzelnotify.so\n"
    "  (next to zelctl, else in the install library directory, or FILE).\n"
    "  Window lengths, limits and channels default to zel-masterd's settings\n"
    "  ($ZEL_ROOT/etc/zel/masterd.conf), the last-alert times T (seconds since\n"
    "  1970) to its state ($ZEL_ROOT/var/lib/zel/masterd.state), which this\n"
    "  command reads but never writes.\n"
    "  Prints the result, whether each alert was delivered (its last-alert time\n"
    "  moved) and the registry counters Count_Current and Stamp_Current of\n"
    "  SOFTWARE\\Quillon\\Corvane\\service\\Outbreak_Alert before and after. What\n"
    "  each channel did is written to the trace (the log service).\n"
    "  exit codes: 0 the check returned 1, 1 it returned 0 or could not run,\n"
    "  2 usage error\n";

int Usage(const std::string& message) {
  fputs(kCheckUsage, stderr);
  return Fail(kUsage, message);
}

// Formats a time as its seconds value followed by the local time. 0 is shown as "never", and a
// time that localtime_r cannot convert is shown as "?".
std::string TimeText(int64_t t) {
  if (t == 0) return "0 (never)";
  time_t tt = static_cast<time_t>(t);
  struct tm local;
  char buf[64] = "?";
  if (localtime_r(&tt, &local) != nullptr) strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %Z", &local);
  return std::to_string(t) + " (" + buf + ")";
}

// A value that is missing from the registry is shown as "(not set)" rather than as 0.
std::string DwordText(const std::optional<uint32_t>& v) {
  return v ? std::to_string(*v) : "(not set)";
}

int RunCheck(const Args& args) {
  if (!args.empty() && args[0] == "--help") {
    fputs(kCheckUsage, stdout);
    return kOk;
  }
  ParsedOptions o;
  std::string error;
  // Unknown or repeated options are refused before any file is read. The numeric values are
  // checked only after the settings and the state have loaded.
  if (!ReadOptions(args, 0,
                   {"--channels", "--virus-hours", "--virus-limit", "--spyware-minutes",
                    "--spyware-limit", "--last-virus", "--last-spyware", "--library"},
                   {}, &o, &error))
    return Usage(error);

  zel::masterd::Settings s;
  // Missing or broken settings exit 1 even when options would replace every value taken from them.
  if (!zel::masterd::LoadSettings(zel::masterd::SettingsPath(), &s, &error))
    return Fail(kFailed, error);
  zel::masterd::AlertTimes times;
  if (!zel::masterd::LoadAlertTimes(zel::masterd::StatePath(), &times, &error))
    return Fail(kFailed, error);

  // Every value starts from zel-masterd's settings or state, and the options below override only
  // the ones they name.
  int64_t channels = s.channels, virusHours = s.virusWindowHours, virusLimit = s.virusLimit,
          spywareMinutes = s.spywareWindowMinutes, spywareLimit = s.spywareLimit,
          lastVirus = times.lastVirusAlert, lastSpyware = times.lastSpywareAlert;
  // --channels 0..15 allows the four channel bits. The window lengths go up to one year: 8760
  // hours, or 525600 minutes.
  if (!NumberOption(o, "--channels", 0, 15, &channels, &error) ||
      !NumberOption(o, "--virus-hours", 1, 8760, &virusHours, &error) ||
      !NumberOption(o, "--virus-limit", 0, INT_MAX, &virusLimit, &error) ||
      !NumberOption(o, "--spyware-minutes", 1, 525600, &spywareMinutes, &error) ||
      !NumberOption(o, "--spyware-limit", 0, INT_MAX, &spywareLimit, &error) ||
      !NumberOption(o, "--last-virus", 0, INT64_MAX, &lastVirus, &error) ||
      !NumberOption(o, "--last-spyware", 0, INT64_MAX, &lastSpyware, &error))
    return Usage(error);
  std::string library = o.Get("--library");
  if (!library.empty() && library[0] != '/') return Usage("--library needs an absolute path");

  zel::host::NotifyLibrary lib;
  if (lib.Load(library, &error) != 0) return Fail(kFailed, error);

  // Read before the call so that the printout shows how the library changed the counters. A
  // missing value stays nullopt.
  auto countBefore = RegDword(kOutbreakAlertKey, "Count_Current");
  auto stampBefore = RegDword(kOutbreakAlertKey, "Stamp_Current");
  // Working copies that the library may advance through the pointers. lastVirus and lastSpyware
  // keep the old values for the comparison below.
  int64_t virus = lastVirus, spyware = lastSpyware;
  // Every value passed as int is limited above to INT_MAX or less, so the casts keep its value.
  int result = lib.exports().doProcess(static_cast<int>(channels), static_cast<int>(virusHours),
                                       static_cast<int>(virusLimit),
                                       static_cast<int>(spywareMinutes),
                                       static_cast<int>(spywareLimit), &virus, &spyware, 0);
  auto countAfter = RegDword(kOutbreakAlertKey, "Count_Current");
  auto stampAfter = RegDword(kOutbreakAlertKey, "Stamp_Current");

  printf("library:            %s\n", lib.path().c_str());
  printf("channels:           %lld (1 mail, 2 pager, 4 event log, 8 SNMP trap)\n",
         static_cast<long long>(channels));
  printf("virus window:       %lld h, alert above %lld detections\n",
         static_cast<long long>(virusHours), static_cast<long long>(virusLimit));
  printf("spyware window:     %lld min, alert above %lld detections\n",
         static_cast<long long>(spywareMinutes), static_cast<long long>(spywareLimit));
  printf("result:             %d (%s)\n", result,
         result != 0 ? "settings read; the spyware count or alert succeeded"
                     : "the alert settings could not be read, or the spyware count or "
                       "alert failed");
  // An alert counts as delivered only when the library moved its last-alert time.
  printf("virus alert:        %s\n", virus != lastVirus ? "delivered" : "not delivered");
  printf("  last virus alert:   before %s, after %s\n", TimeText(lastVirus).c_str(),
         TimeText(virus).c_str());
  printf("spyware alert:      %s\n", spyware != lastSpyware ? "delivered" : "not delivered");
  printf("  last spyware alert: before %s, after %s\n", TimeText(lastSpyware).c_str(),
         TimeText(spyware).c_str());
  printf("Count_Current:      before %s, after %s\n", DwordText(countBefore).c_str(),
         DwordText(countAfter).c_str());
  printf("Stamp_Current:      before %s, after %s\n", DwordText(stampBefore).c_str(),
         DwordText(stampAfter).c_str());
  printf("each channel's result is in the trace (log service, \"[OutBrkAlert]\" lines)\n");
  // The new times are only printed and never written to the state file.
  return result != 0 ? kOk : kFailed;
}

Command check{"check", "run one outbreak check now through the library", RunCheck};

}  // namespace
}  // namespace zelctl
