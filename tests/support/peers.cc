/*
 * Test helpers that start real peer programs and read back what they received. Spawn and
 * PeerProcess run a child with output in a log file; the SMTP and SNMP wrappers poll that log or a
 * spool directory through WaitUntil, which retries every 20 ms. Ports come from binding port 0 and
 * closing again, so they can be taken before the peer binds; PortWasTaken spots that in the peer's
 * output, and the wrappers then retry with a new port. CapturedMail and CapturedTrap parse the
 * captured text after the fact.
 */
#include "support/peers.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cctype>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "support/test_root.h"
#include "support/transport_check.h"

extern char** environ;

namespace zel::test {
namespace {

// Binds a socket of `type` to port on the loopback address of `family`;
// returns the bound port or 0.
int BindLoopback(int family, int type, int port, int* fdOut) {
  // Port 0 lets the kernel choose; getsockname then reads back the number it chose. On success the
  // caller owns and must close *fdOut.
  int fd = socket(family, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_storage ss{};
  socklen_t len;
  if (family == AF_INET) {
    auto* a = reinterpret_cast<sockaddr_in*>(&ss);
    a->sin_family = AF_INET;
    a->sin_port = htons(uint16_t(port));
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    len = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(uint16_t(port));
    a->sin6_addr = in6addr_loopback;
    len = sizeof *a;
  }
  if (bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
    close(fd);
    return 0;
  }
  *fdOut = fd;
  return family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port)
                           : ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
}

pid_t Spawn(const std::vector<std::string>& argv, const std::string& logPath) {
  if (argv.empty()) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdin is /dev/null and stdout goes to logPath with stderr duplicated onto it, so
  // both streams land in one file, emptied by O_TRUNC on each start.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp searches PATH when args[0] has no slash; any failure returns -1 rather than a
  // pid.
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because std::tolower is undefined for negative char values
  // other than EOF.
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

int FreeTcpPort() {
  for (int tries = 0; tries < 50; ++tries) {
    int fd = -1;
    int port = BindLoopback(AF_INET, SOCK_STREAM, 0, &fd);
    // The socket is closed before returning, so the port is only known to have been free a moment
    // ago.
    if (fd >= 0) close(fd);
    if (port != 0) return port;
  }
  throw std::runtime_error("no free TCP port");
}

// A peer that failed to start because the port picked for it was taken in
// the meantime (a socket elsewhere on the machine, such as a client's, got
// that number first): stopped, and true while another port may be tried.
namespace {
bool PortWasTaken(PeerProcess& peer, int attempt) {
  // snmptrapd says "Address already in use", Python "address already in use".
  if (peer.Output().find("ddress already in use") == std::string::npos) return false;
  peer.Stop();
  // Attempts count from 1, so the caller starts the peer at most five times before giving up.
  return attempt < 5;
}
}  // namespace

int FreeUdpPort(bool bothFamilies) {
  for (int tries = 0; tries < 50; ++tries) {
    int fd4 = -1, fd6 = -1;
    int port = BindLoopback(AF_INET, SOCK_DGRAM, 0, &fd4);
    // With bothFamilies the IPv4 port number must also bind on ::1, so that one number serves both
    // listeners.
    bool ok = port != 0 && (!bothFamilies || BindLoopback(AF_INET6, SOCK_DGRAM, port, &fd6) != 0);
    if (fd4 >= 0) close(fd4);
    if (fd6 >= 0) close(fd6);
    if (ok) return port;
  }
  throw std::runtime_error("no free UDP port");
}

bool TcpPortFree(const std::string& host, int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int one = 1;
  // SO_REUSEADDR keeps sockets lingering in TIME_WAIT from making the port look taken.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  bool ok = inet_pton(AF_INET, host.c_str(), &a.sin_addr) == 1 &&
            bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

bool TcpListening(const std::string& host, int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  inet_pton(AF_INET, host.c_str(), &a.sin_addr);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

bool WaitUntil(const std::function<bool()>& condition, milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // The condition is checked before the deadline, so even a zero timeout calls it once.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
}

int RunProgram(const std::vector<std::string>& argv, const std::string& logPath) {
  pid_t pid = Spawn(argv, logPath);
  if (pid < 0) return -1;
  int status = 0;
  // waitpid is retried after EINTR so that a signal does not lose the child's status.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

PeerProcess::PeerProcess(std::vector<std::string> argv, std::string logPath)
    : logPath_(std::move(logPath)) {
  pid_ = Spawn(argv, logPath_);
  if (pid_ < 0) throw std::runtime_error("cannot start " + (argv.empty() ? "" : argv[0]));
}

PeerProcess::~PeerProcess() { Stop(); }

bool PeerProcess::Running() {
  if (pid_ < 0) return false;
  // WNOHANG reaps the child if it has exited, storing its status in status_; pid_ then becomes -1,
  // so later calls return false without waiting again.
  pid_t r = waitpid(pid_, &status_, WNOHANG);
  if (r == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

std::string PeerProcess::Output() const { return ReadWholeFile(logPath_); }

bool PeerProcess::WaitForOutput(std::string_view text, milliseconds timeout) {
  return WaitUntil(
      [&] { return Output().find(text) != std::string::npos || !Running(); }, timeout) &&
         Output().find(text) != std::string::npos;
}

bool PeerProcess::WaitTcpListening(const std::string& host, int port, milliseconds timeout) {
  // The final Running check tells a live peer from one that exited during the wait.
  return WaitUntil([&] { return TcpListening(host, port) || !Running(); }, timeout) &&
         Running();
}

int PeerProcess::Stop(milliseconds grace) {
  // Once reaped, the stored status is returned again; it stays -1 if the process was never reaped
  // here.
  if (pid_ < 0) return status_;
  kill(pid_, SIGTERM);
  // When the process exits within grace, Running has already reaped it and set status_; only
  // otherwise is SIGKILL sent and a blocking wait done.
  if (!WaitUntil([&] { return !Running(); }, grace)) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  return status_;
}

CertPair MakeSelfSignedCert(const std::string& dir, const std::string& ip) {
  std::filesystem::create_directories(dir);
  CertPair pair{dir + "/cert.pem", dir + "/key.pem"};
  // -nodes leaves the key unencrypted so peers can load it without a passphrase; the
  // subjectAltName holds both localhost and the IP.
  int rc = RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                       pair.key, "-out", pair.cert, "-days", "2", "-subj", "/CN=localhost",
                       "-addext", "subjectAltName=DNS:localhost,IP:" + ip},
                      dir + "/openssl.log");
  if (rc != 0) throw std::runtime_error("openssl failed: " + ReadWholeFile(dir + "/openssl.log"));
  return pair;
}

// --- SMTP ---------------------------------------------------------------

std::string CapturedMail::Header(std::string_view name, bool* found) const {
  if (found != nullptr) *found = false;
  // The head keeps the CRLF of its last line (headEnd + 2), so every header line ends in CRLF;
  // without a blank line the whole mail is treated as head.
  size_t headEnd = raw.find("\r\n\r\n");
  std::string_view head(raw.data(), headEnd == std::string::npos ? raw.size() : headEnd + 2);
  std::string want = Lower(name) + ":";
  size_t pos = 0;
  while (pos < head.size()) {
    size_t eol = head.find("\r\n", pos);
    if (eol == std::string_view::npos) eol = head.size();
    std::string_view line = head.substr(pos, eol - pos);
    // Only the prefix is compared, lowercased and with the colon, so "subject:" matches "Subject:
    // x".
    if (Lower(line.substr(0, want.size())) == want) {
      std::string value(line.substr(want.size()));
      // Continuation lines start with a blank.
      size_t next = eol + 2;
      while (next < head.size() && (head[next] == ' ' || head[next] == '\t')) {
        size_t e = head.find("\r\n", next);
        if (e == std::string_view::npos) e = head.size();
        // Folded lines are joined as they are: "Subject: a\r\n b" gives " a b", trimmed below to
        // "a b".
        value += head.substr(next, e - next);
        next = e + 2;
      }
      size_t start = value.find_first_not_of(" \t");
      if (found != nullptr) *found = true;
      return start == std::string::npos ? "" : value.substr(start);
    }
    pos = eol + 2;
  }
  return "";
}

std::string CapturedMail::Body() const {
  size_t headEnd = raw.find("\r\n\r\n");
  // The body starts after the first CRLF CRLF; a mail without one has an empty body.
  return headEnd == std::string::npos ? "" : raw.substr(headEnd + 4);
}

std::string CapturedMail::DecodedBody() const {
  // The encoding name is lowercased before comparing, and any other or missing value returns the
  // body unchanged.
  std::string encoding = Lower(Header("Content-Transfer-Encoding"));
  if (encoding == "quoted-printable") return QuotedPrintableDecode(Body());
  if (encoding == "base64") return Base64Decode(Body());
  return Body();
}

SmtpPeer::SmtpPeer(const std::string& dir, const SmtpPeerOptions& o) : spool_(dir + "/spool") {
  std::filesystem::create_directories(spool_);
  port_ = o.port != 0 ? o.port : FreeTcpPort();
  std::vector<std::string> argv = {"/usr/bin/python3", SourceDir() + "/tests/peers/smtp_peer.py",
                                   "--host", o.host, "--port", std::to_string(port_),
                                   "--spool", spool_};
  if (!o.authUser.empty()) argv.insert(argv.end(), {"--auth", o.authUser + ":" + o.authPassword});
  if (o.tls == SmtpPeerOptions::Tls::kStartTls)
    argv.insert(argv.end(), {"--starttls", o.certificate.cert, o.certificate.key});
  if (o.tls == SmtpPeerOptions::Tls::kImplicit)
    argv.insert(argv.end(), {"--smtps", o.certificate.cert, o.certificate.key});
  if (!o.refuseSender.empty()) argv.insert(argv.end(), {"--refuse-sender", o.refuseSender});
  if (!o.refuseRecipient.empty())
    argv.insert(argv.end(), {"--refuse-recipient", o.refuseRecipient});
  if (!o.refuseBody.empty()) argv.insert(argv.end(), {"--refuse-body", o.refuseBody});
  if (!o.failAt.empty()) argv.insert(argv.end(), {"--fail-at", o.failAt});
  // Each attempt starts a new process; it counts as up only when it printed READY and a TCP
  // connection succeeds.
  for (int attempt = 1;; ++attempt) {
    process_ = std::make_unique<PeerProcess>(argv, dir + "/smtp_peer.log");
    if (process_->WaitForOutput("READY", milliseconds(20000)) &&
        process_->WaitTcpListening(o.host, port_, milliseconds(5000)))
      return;
    // A port the caller chose is never replaced, so any failure with it throws at once.
    if (o.port != 0 || !PortWasTaken(*process_, attempt))
      throw std::runtime_error("SMTP peer did not start: " + process_->Output());
    // A port picked here: pick another.
    port_ = FreeTcpPort();
    *(std::find(argv.begin(), argv.end(), "--port") + 1) = std::to_string(port_);
  }
}

std::vector<CapturedMail> SmtpPeer::Mails() const {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(spool_, ec))
    if (e.path().extension() == ".env") names.push_back(e.path().stem().string());
  std::sort(names.begin(), names.end());
  std::vector<CapturedMail> mails;
  for (const std::string& n : names) {
    CapturedMail m;
    m.raw = ReadWholeFile(spool_ + "/" + n + ".eml");
    std::string env = ReadWholeFile(spool_ + "/" + n + ".env");
    size_t pos = 0;
    while (pos < env.size()) {
      size_t eol = env.find('\n', pos);
      if (eol == std::string::npos) eol = env.size();
      std::string line = env.substr(pos, eol - pos);
      pos = eol + 1;
      // Envelope lines are "key: value"; rcpt_to may repeat, unknown keys are ignored, and tls is
      // true only for "yes".
      size_t colon = line.find(": ");
      std::string key = line.substr(0, colon);
      std::string value = colon == std::string::npos ? "" : line.substr(colon + 2);
      if (key == "mail_from") m.mailFrom = value;
      else if (key == "rcpt_to") m.rcptTo.push_back(value);
      else if (key == "auth_mechanism") m.authMechanism = value;
      else if (key == "auth_login") m.authLogin = value;
      else if (key == "tls") m.tls = value == "yes";
    }
    mails.push_back(std::move(m));
  }
  return mails;
}

size_t SmtpPeer::MailCount() const {
  size_t count = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(spool_, ec))
    if (e.path().extension() == ".env") ++count;
  return count;
}

bool SmtpPeer::WaitForMails(size_t count, milliseconds timeout) const {
  return WaitUntil([&] { return MailCount() >= count; }, timeout);
}

// --- SNMP ---------------------------------------------------------------

namespace {
// These markers match the -F format string passed to snmptrapd in TrapReceiver.
constexpr std::string_view kTrapBegin = "TRAPBEGIN ";
constexpr std::string_view kTrapEnd = "\nTRAPEND";

std::string StripDot(std::string_view oid) {
  while (!oid.empty() && (oid.front() == '.' || oid.front() == ' ')) oid.remove_prefix(1);
  while (!oid.empty() && oid.back() == ' ') oid.remove_suffix(1);
  return std::string(oid);
}
}  // namespace

std::string CapturedTrap::Value(std::string_view oid) const {
  std::string want = StripDot(oid);
  for (const auto& [o, v] : varbinds)
    if (o == want) return v;
  return "";
}

std::string CapturedTrap::OctetString(std::string_view oid) const {
  std::string v = Value(oid);
  if (v.rfind("Hex-STRING:", 0) == 0) {
    std::string out, digits;
    // Eleven characters skip "Hex-STRING:"; only hex digits are kept and paired, so "Hex-STRING:
    // 41 42" gives "AB" and an odd last digit is dropped.
    for (char c : v.substr(11))
      if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
      out += char(std::stoi(digits.substr(i, 2), nullptr, 16));
    return out;
  }
  if (v.rfind("STRING:", 0) == 0) {
    std::string s = v.substr(7);
    size_t a = s.find('"'), b = s.rfind('"');
    // A STRING value yields the text between its first and last quote; any other type gives "".
    return (a != std::string::npos && b > a) ? s.substr(a + 1, b - a - 1) : "";
  }
  return "";
}

std::vector<CapturedTrap> ParseTrapOutput(std::string_view out) {
  std::vector<CapturedTrap> traps;
  size_t pos = 0;
  while ((pos = out.find(kTrapBegin, pos)) != std::string_view::npos) {
    size_t end = out.find(kTrapEnd, pos);
    // A block without its end marker is left unparsed, since snmptrapd may still be writing it.
    if (end == std::string_view::npos) break;
    std::string_view block = out.substr(pos + kTrapBegin.size(), end - pos - kTrapBegin.size());
    pos = end + kTrapEnd.size();
    CapturedTrap t;
    size_t bar = block.find('|');
    t.header = std::string(block.substr(0, bar));
    size_t c = t.header.find("community ");
    // Ten characters skip "community ", leaving the community name to the end of the header.
    if (c != std::string::npos) t.community = t.header.substr(c + 10);
    std::string_view rest = bar == std::string_view::npos ? "" : block.substr(bar + 1);
    while (!rest.empty()) {
      // Variable bindings are split at tabs, each as "oid = value"; parts without " = " are
      // skipped.
      size_t tab = rest.find('\t');
      std::string_view vb = rest.substr(0, tab);
      size_t eq = vb.find(" = ");
      if (eq != std::string_view::npos)
        t.varbinds.emplace_back(StripDot(vb.substr(0, eq)), std::string(vb.substr(eq + 3)));
      if (tab == std::string_view::npos) break;
      rest.remove_prefix(tab + 1);
    }
    traps.push_back(std::move(t));
  }
  return traps;
}

TrapReceiver::TrapReceiver(const std::string& dir, std::vector<std::string> communities,
                           std::vector<std::string> mibArgs) {
  std::filesystem::create_directories(dir);
  // The community public is always accepted, in addition to those passed in.
  std::string conf = "authCommunity log public\n";
  for (const std::string& c : communities) conf += "authCommunity log " + c + "\n";
  // A library setting (snmp.conf), given here after the type switch. The
  // default buffer (net.core.rmem_default) drops traps under bursts.
  conf += "[snmp] serverRecvBuf 4194304\n";
  std::string confPath = dir + "/snmptrapd.conf";
  {
    FILE* f = fopen(confPath.c_str(), "w");
    if (f == nullptr) throw std::runtime_error("cannot write " + confPath);
    fputs(conf.c_str(), f);
    fclose(f);
  }
  // "-m" with an empty list loads no MIBs, which keeps OIDs numeric.
  if (mibArgs.empty()) mibArgs = {"-m", ""};
  for (int attempt = 1;; ++attempt) {
    port_ = FreeUdpPort(/*bothFamilies=*/true);
    // -f keeps it in the foreground so PeerProcess can stop it, -Lo logs to stdout (the log file),
    // -C skips the default config files so only confPath applies, and -Ox prints octet strings as
    // Hex-STRING.
    std::vector<std::string> argv = {"snmptrapd", "-f", "-Lo", "-C", "-c", confPath, "-n", "-On",
                                     "-Ox", "-F", "TRAPBEGIN %P|%v\nTRAPEND\n"};
    argv.insert(argv.end(), mibArgs.begin(), mibArgs.end());
    argv.push_back("udp:127.0.0.1:" + std::to_string(port_));
    argv.push_back("udp6:[::1]:" + std::to_string(port_));
    process_ = std::make_unique<PeerProcess>(argv, dir + "/snmptrapd.log");
    // snmptrapd prints its version once its sockets are open.
    if (process_->WaitForOutput("NET-SNMP version", milliseconds(20000))) return;
    if (!PortWasTaken(*process_, attempt))
      throw std::runtime_error("snmptrapd did not start: " + process_->Output());
  }
}

std::vector<CapturedTrap> TrapReceiver::Traps() const {
  // The whole log is reparsed on each call, so WaitForTraps rereads it every 20 ms.
  return ParseTrapOutput(process_->Output());
}

bool TrapReceiver::WaitForTraps(size_t count, milliseconds timeout) const {
  return WaitUntil([&] { return Traps().size() >= count; }, timeout);
}

// --- syslog ---------------------------------------------------------------

DatagramSink::DatagramSink(const std::string& path) : path_(path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // A socket file left at path would make bind fail, so it is removed first.
  unlink(path.c_str());
  fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // The path must leave room for its terminating NUL in sun_path.
  bool ok = fd_ >= 0 && path.size() < sizeof a.sun_path;
  if (ok) {
    memcpy(a.sun_path, path.c_str(), path.size() + 1);
    ok = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  if (!ok) {
    if (fd_ >= 0) close(fd_);
    throw std::runtime_error("cannot bind a datagram socket at " + path);
  }
  int size = 1 << 20;
  // A 1 MiB receive buffer lets bursts of log datagrams queue; a failing setsockopt is ignored.
  setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

DatagramSink::~DatagramSink() {
  if (fd_ >= 0) close(fd_);
  unlink(path_.c_str());
}

bool DatagramSink::Receive(std::string* out, milliseconds timeout) {
  pollfd p{fd_, POLLIN, 0};
  int n;
  do {
    n = poll(&p, 1, int(timeout.count()));
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  std::string buf(256 * 1024, '\0');
  // One recv reads one datagram; a datagram longer than 256 KiB is cut to the buffer size.
  ssize_t got = recv(fd_, buf.data(), buf.size(), 0);
  if (got < 0) return false;
  buf.resize(size_t(got));
  *out = std::move(buf);
  return true;
}

}  // namespace zel::test
