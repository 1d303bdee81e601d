// The database service for integration tests and benchmarks: a zel-dbsvc
// child process (from the build's bin folder) serving the current machine
// root's detection store, plus helpers that fill the store through
// `zelctl db` and count in it directly with SQL.
//
// Use after the test's TestRoot exists:
//
//   zel::test::TestRoot root;
//   std::string localPath = zel::test::InstallLocalPath(root.path());
//   zel::test::DbServiceLauncher::Seed({"--kind", "virus", "--count", "500"});
//   zel::test::DbServiceLauncher service;   // running and accepting now
//   ... dbCountVirus(...) ...
//   EXPECT_EQ(count, DbServiceLauncher::SqlCount("SELECT COUNT(*) FROM virus_log ...", {a, b}));
//
// Starting throws std::runtime_error with the service's output when it does
// not come up (a missing program is a failure). The service is stopped
// (SIGTERM) when the object goes away. Not thread-safe: one test thread
// owns the object; the service itself serves any number of threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/peers.h"

namespace zel::test {

// The library's date and time texts of `t` in local time: "YYYYMMDD" and
// "HHMMSS", as the outbreak check builds them for its queries.
struct DateTimeTexts {
  char date[9];
  char time[7];
};
DateTimeTexts LocalDateTimeTexts(int64_t t);

// Makes an installation folder inside `root` (root + "/opt/zel/", with
// "temp/" and "Log/") and names it as Local_Path in the registry of the
// current machine root. Returns it, ending in '/'.
std::string InstallLocalPath(const std::string& root);

class DbServiceLauncher {
 public:
  // Starts zel-dbsvc with `extraArgs` and waits until it accepts requests.
  explicit DbServiceLauncher(std::vector<std::string> extraArgs = {});
  ~DbServiceLauncher();
  DbServiceLauncher(const DbServiceLauncher&) = delete;
  DbServiceLauncher& operator=(const DbServiceLauncher&) = delete;

  // SIGTERM and wait; the exit status (see PeerProcess::Stop).
  int Stop();
  // What the service wrote: one line per refused request, and so on.
  std::string Output() const;
  PeerProcess& process() { return *process_; }

  // `zelctl db seed ARGS...`; throws with zelctl's output on failure.
  static void Seed(const std::vector<std::string>& args);
  // The options of one `zelctl db seed` run (defaults as zelctl's).
  struct SeedOptions {
    std::string kind = "all";  // virus, spyware, ccca or all
    int64_t count = 1000;      // rows per kind
    int64_t computers = 50;
    int64_t start = 1700000000;  // log times in [start, start + span)
    int64_t span = 86400;
    int64_t seed = 1;
  };
  static void Seed(const SeedOptions& options);
  // `zelctl db import KIND FILE` with `content` written to a file in the
  // machine root. Returns zelctl's exit code; its output in *output.
  static int Import(const std::string& kind, const std::string& content,
                    std::string* output = nullptr);
  // Runs a single-value query on the store (read-only) with the integer
  // parameters bound to ?1, ?2, ...; throws on an SQL error.
  static int64_t SqlCount(const std::string& sql, const std::vector<int64_t>& params = {});
  // The log time of the n-th row (from 0) of `table` in log-time order: a
  // real detection time, for window edges.
  static int64_t NthLogTime(const std::string& table, int64_t n);

 private:
  std::string log_;
  std::unique_ptr<PeerProcess> process_;
};

}  // namespace zel::test
