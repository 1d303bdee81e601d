/*
 * Starts zel-logsvc under the ZEL_ROOT machine root and reads its trace log back as parsed lines.
 * The constructor counts the service as ready only once its output shows the listening text and
 * the socket file exists. Lines and WaitForLines read only LF-terminated lines of the current log.
 * ParseTraceLine splits each line into seven tab-separated fields and undoes backslash escapes in
 * the source file and the text.
 */
#include "support/logsvc_launcher.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <charconv>
#include <fstream>
#include <stdexcept>

#include "support/test_root.h"

namespace zel::test {
namespace {

constexpr char kReadyText[] = "zel-logsvc: listening on ";

std::string Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // A lone backslash at the very end is kept as it stands.
    if (s[i] != '\\' || i + 1 == s.size()) {
      out.push_back(s[i]);
      continue;
    }
    char c = s[++i];
    switch (c) {
      case 't': out.push_back('\t'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 'x': {
        unsigned value = 0;
        // \xHH needs exactly two hex digits, so "\x41" gives 'A'; otherwise both the backslash and
        // the 'x' are dropped and "\xzz" gives "zz".
        if (i + 2 < s.size() &&
            std::from_chars(s.data() + i + 1, s.data() + i + 3, value, 16).ptr == s.data() + i + 3) {
          out.push_back(static_cast<char>(value));
          i += 2;
        }
        break;
      }
      // Any other escaped character, a backslash included, stands for itself.
      default: out.push_back(c); break;
    }
  }
  return out;
}

template <typename T>
bool Number(std::string_view s, T* out) {
  // The whole field must be a number, so "12a" and "" both fail.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

bool ParseTraceLine(std::string_view line, LoggedTrace* out) {
  std::vector<std::string_view> f;
  // Six tabs split off six fields; the seventh field is everything after them, tabs included.
  for (int i = 0; i < 6; ++i) {
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return false;
    f.push_back(line.substr(0, tab));
    line.remove_prefix(tab + 1);
  }
  f.push_back(line);
  LoggedTrace t;
  t.time = f[0];
  if (!Number(f[1], &t.processId) || !Number(f[2], &t.threadId) || f[3].size() != 1 ||
      !Number(f[4], &t.level))
    return false;
  t.levelClass = f[3][0];
  size_t colon = f[5].rfind(':');
  if (colon == std::string_view::npos || !Number(f[5].substr(colon + 1), &t.line)) return false;
  t.sourceFile = Unescape(f[5].substr(0, colon));
  t.text = Unescape(f[6]);
  *out = std::move(t);
  return true;
}

LogServiceLauncher::LogServiceLauncher(std::vector<std::string> args) {
  const char* root = getenv("ZEL_ROOT");
  root_ = root != nullptr ? root : "";
  // Throws when ZEL_ROOT is unset or empty, before any process starts.
  if (root_.empty()) throw std::runtime_error("LogServiceLauncher needs ZEL_ROOT (a TestRoot)");
  std::vector<std::string> argv = {BinDir() + "/zel-logsvc"};
  argv.insert(argv.end(), args.begin(), args.end());
  process_ = std::make_unique<PeerProcess>(argv, root_ + "/zel-logsvc.out");
  struct stat st;
  if (!process_->WaitForOutput(kReadyText, milliseconds(20000)) ||
      stat(SocketPath().c_str(), &st) != 0)
    throw std::runtime_error("zel-logsvc did not start: " + process_->Output());
}

LogServiceLauncher::~LogServiceLauncher() { Stop(); }

std::string LogServiceLauncher::LogPath() const { return root_ + "/var/log/zel/trace.log"; }
std::string LogServiceLauncher::RotatedPath(unsigned n) const {
  return LogPath() + "." + std::to_string(n);
}
std::string LogServiceLauncher::SocketPath() const {
  return root_ + "/run/zel/pipe/Log_ServerNamePipe";
}

std::vector<std::string> LogServiceLauncher::RawLines(const std::string& path) const {
  std::vector<std::string> lines;
  // A missing file fails to open, and the result is then empty.
  std::ifstream in(path, std::ios::binary);
  std::string line;
  // Only whole lines: a line still being written has no LF yet.
  while (std::getline(in, line) && !in.eof()) lines.push_back(line);
  return lines;
}

std::vector<LoggedTrace> LogServiceLauncher::Lines() const {
  std::vector<LoggedTrace> traces;
  for (const std::string& raw : RawLines(LogPath())) {
    LoggedTrace t;
    if (ParseTraceLine(raw, &t)) traces.push_back(std::move(t));
  }
  return traces;
}

bool LogServiceLauncher::WaitForLines(size_t count, milliseconds timeout) const {
  // Re-reads the whole log on every poll until it has at least `count` complete lines or the
  // timeout passes.
  return WaitUntil([&] { return RawLines(LogPath()).size() >= count; }, timeout);
}

std::string LogServiceLauncher::Output() const { return process_->Output(); }

int LogServiceLauncher::Stop() { return process_->Stop(); }

}  // namespace zel::test
