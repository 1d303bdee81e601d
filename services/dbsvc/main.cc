// zel-dbsvc: the database service. Serves the detection logs in
// $ZEL_ROOT/var/lib/zel/detections.db over "DbServerNamePipe".
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "db_server.h"
#include "platform/root.h"
#include "store/detection_db.h"

namespace {

// Printed to stdout for --help, and to stderr after a one-line message for a bad command line.
constexpr char kUsage[] =
    "usage: zel-dbsvc [--daemon] [--workers N] [--db PATH] [--verbose]\n"
    "       zel-dbsvc --help\n"
    "\n"
    "The database service of the management server. It keeps the virus,\n"
    "spyware and C&C callback logs in SQLite (default\n"
    "$ZEL_ROOT/var/lib/zel/detections.db) and answers the notification\n"
    "library's queries on the socket $ZEL_ROOT/run/zel/pipe/DbServerNamePipe.\n"
    "Runs in the foreground; --daemon detaches (log in\n"
    "$ZEL_ROOT/var/log/zel/dbsvc.log). SIGTERM or SIGINT stop it cleanly.\n"
    "\n"
    "Commands and what their parameters mean:\n"
    "  DB_COUNT_VIRUS id start end 0        virus logs with start <= log time < end\n"
    "  DB_COUNT_SPYWARE id start end 0      spyware logs with start <= log time <= end\n"
    "  DB_COUNT_UNIQUE_VIRUSONLY_SRC id start 0\n"
    "  DB_COUNT_UNIQUE_SPYWARELOG_SRC id start 0\n"
    "                                       distinct computers with logs from start on\n"
    "  DB_EXPORT_VIRUS id start 0           virus records from start on, by log time\n"
    "  DB_GET_ACT_FAILED_VIRUS_LOG_COUNT id start end\n"
    "                                       virus logs in [start, end) whose actions\n"
    "                                       both failed (result flags 1 and 2 clear)\n"
    "  DB_GET_ACT_FAILED_VIRUS_LOG_INFO id start end selector flag\n"
    "                                       those records; selector bit 2: without a\n"
    "                                       pending restart (result flag 4), bit 4:\n"
    "                                       with one; 6 lists what the count counts\n"
    "  DB_QUERY_SPYWARE_LOG_NATIVE id start end selector number extra flag scope guid\n"
    "                                       spyware records, start <= log time <= end,\n"
    "                                       into a result file; selector 0, 1, 2 take\n"
    "                                       scan types 0, 1, 2 and 3 all others;\n"
    "                                       number: most records (negative: all)\n"
    "  DB_QUERY_CCCA_LOG id start end extra type risk action source flag scope guid\n"
    "  DB_QUERY_CCCA_LOG_BY_RECV_TIME ...   C&C records, start <= log time (receive\n"
    "                                       time) <= end, into a result file; type,\n"
    "                                       risk, action, source: 0 any, else equal\n"
    "  extra: a computer name (\"\" every computer); flag: order, 0 by receive\n"
    "  time, 1 by log time; scope: \"ROOT\" every domain, else one domain; guid:\n"
    "  the domain's GUID (36 characters, not used for selection).\n"
    "Refused requests get no answer and are logged on stderr. See README.md.\n";

// Set from just before the signal handlers are installed until Serve returns, so a signal outside
// that span does nothing.
zel::dbsvc::DbServer* g_server = nullptr;

void OnSignal(int) {
  if (g_server != nullptr) g_server->RequestStop();
}

// Exit code 2 marks a bad command line, apart from 1 for a failed start or detach.
int Usage(const char* message) {
  fprintf(stderr, "zel-dbsvc: %s\n%s", message, kUsage);
  return 2;
}

// Detaches from the terminal; stderr goes to the service's log file.
bool Daemonize() {
  // The log file is opened before daemon(), which points the standard descriptors at /dev/null;
  // dup2 then puts the log back on stderr. If the open fails, stderr stays on /dev/null and the
  // service still runs.
  std::string dir = zel::platform::RootedPath("/var/log/zel");
  zel::platform::MakeDirs(dir, 0750);
  int log = open((dir + "/dbsvc.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
  // daemon() forks and the parent exits inside it; the child keeps the listener that Start opened.
  if (daemon(0, 0) != 0) return false;
  if (log >= 0) {
    dup2(log, STDERR_FILENO);
    close(log);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  zel::dbsvc::ServerOptions options;
  options.dbPath = zel::dbsvc::DetectionDbPath();
  bool detach = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--daemon") {
      detach = true;
    } else if (arg == "--verbose") {
      options.verbose = true;
    } else if (arg == "--workers" && i + 1 < argc) {
      char* end = nullptr;
      long n = strtol(argv[++i], &end, 10);
      // The whole value must be digits within 1 .. 64: "8x" leaves end at 'x', and an empty value
      // parses as 0, so both are refused.
      if (*end != '\0' || n < 1 || n > 64) return Usage("--workers takes 1 .. 64");
      options.workers = static_cast<unsigned>(n);
    } else if (arg == "--db" && i + 1 < argc) {
      options.dbPath = argv[++i];
    } else {
      return Usage(("unknown argument " + arg).c_str());
    }
  }

  zel::dbsvc::DbServer server(options);
  std::string why;
  // Start runs before detaching, so a store or socket failure is reported on the terminal and the
  // process exits 1.
  if (!server.Start(&why)) {
    fprintf(stderr, "zel-dbsvc: %s\n", why.c_str());
    return 1;
  }
  if (detach && !Daemonize()) {
    fprintf(stderr, "zel-dbsvc: cannot detach: %s\n", strerror(errno));
    return 1;
  }
  g_server = &server;
  struct sigaction sa = {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  // Ignoring SIGPIPE makes a write to a peer that has gone away fail with an error instead of
  // ending the process.
  signal(SIGPIPE, SIG_IGN);
  fprintf(stderr, "zel-dbsvc: serving %s\n", options.dbPath.c_str());
  fflush(stderr);
  // Blocks until SIGTERM or SIGINT sets the stop flag and the queued requests are finished.
  server.Serve();
  fprintf(stderr, "zel-dbsvc: stopped (%llu requests refused)\n",
          static_cast<unsigned long long>(server.refused()));
  // Cleared before server is destroyed at return, so a late signal finds no pointer to it.
  g_server = nullptr;
  return 0;
}
