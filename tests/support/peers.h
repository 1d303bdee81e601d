// Real peers for integration tests and benchmarks: free loopback ports,
// child processes that are started, waited for and stopped, and wrappers
// for the SMTP peer (tests/peers/smtp_peer.py under Debian's aiosmtpd),
// snmptrapd and a syslog datagram socket, each reading back what the peer
// received. Starting a peer throws std::runtime_error with the peer's own
// output when it does not come up (a missing program is a failure, not a
// skip). Every object stops its process at the latest when destroyed. Not
// thread-safe: one test thread owns each object.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zel::test {

using std::chrono::milliseconds;

// A port that was free on the loopback address(es) a moment ago: TCP on
// 127.0.0.1; UDP on 127.0.0.1 and, with bothFamilies, also on ::1.
int FreeTcpPort();
int FreeUdpPort(bool bothFamilies = false);

// True when a TCP socket can be bound to the IPv4 address host:port now.
bool TcpPortFree(const std::string& host, int port);

// True when a TCP connection to host:port succeeds now.
bool TcpListening(const std::string& host, int port);

// Calls `condition` every 20 ms until it is true (true) or `timeout`
// passes (false).
bool WaitUntil(const std::function<bool()>& condition, milliseconds timeout);

// Runs a program to its end; output to `logPath`. Returns its exit code,
// or -1 when it could not be started or was killed by a signal.
int RunProgram(const std::vector<std::string>& argv, const std::string& logPath = "/dev/null");

// A child process. argv[0] is looked up on PATH when it has no '/'. Its
// standard output and error go to `logPath`, standard input is /dev/null.
class PeerProcess {
 public:
  PeerProcess(std::vector<std::string> argv, std::string logPath);
  ~PeerProcess();  // Stop()
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool Running();
  // What the process wrote so far.
  std::string Output() const;
  // Waits until the output contains `text` (false on time-out or exit).
  bool WaitForOutput(std::string_view text, milliseconds timeout);
  // Waits until host:port accepts TCP connections (false on time-out or exit).
  bool WaitTcpListening(const std::string& host, int port, milliseconds timeout);
  // SIGTERM, then SIGKILL after `grace`; reaps the process. Returns its
  // wait status (-1 when it was not running). Safe to call twice.
  int Stop(milliseconds grace = milliseconds(5000));

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  std::string logPath_;
};

// A self-signed certificate for "localhost" and the address `ip` made with
// the openssl command in `dir`: dir/cert.pem and dir/key.pem. Throws on
// failure.
struct CertPair {
  std::string cert, key;
};
CertPair MakeSelfSignedCert(const std::string& dir, const std::string& ip = "127.0.0.1");

// --- SMTP ---------------------------------------------------------------

struct SmtpPeerOptions {
  enum class Tls { kNone, kStartTls, kImplicit };
  std::string host = "127.0.0.1";  // any 127.x.y.z
  int port = 0;                    // 0: a free port
  Tls tls = Tls::kNone;
  CertPair certificate;     // for kStartTls and kImplicit
  std::string authUser;     // non-empty: AUTH required (LOGIN, PLAIN)
  std::string authPassword;
  std::string refuseSender, refuseRecipient, refuseBody;
  // Non-empty: the stage at which every session fails (smtp_peer.py
  // --fail-at: greeting, ehlo, mail, rcpt, data, end-of-data,
  // drop-in-data, tls).
  std::string failAt;
};

struct CapturedMail {
  std::string raw;  // the bytes after DATA, as sent (dot-stuffing undone)
  std::string mailFrom;
  std::vector<std::string> rcptTo;
  std::string authMechanism, authLogin;  // empty without AUTH
  bool tls = false;

  // The unfolded value of the first header `name` (case-insensitive), and
  // whether it exists; the body after the blank line.
  std::string Header(std::string_view name, bool* found = nullptr) const;
  std::string Body() const;
  // The body decoded by its Content-Transfer-Encoding (quoted-printable or
  // base64; 7bit, 8bit or none: as sent).
  std::string DecodedBody() const;
};

class SmtpPeer {
 public:
  // Starts the peer on a free port; `dir` holds its spool and log.
  explicit SmtpPeer(const std::string& dir, const SmtpPeerOptions& options = {});
  int port() const { return port_; }
  // Every complete mail so far, in arrival order.
  std::vector<CapturedMail> Mails() const;
  // How many complete mails arrived so far, without reading them.
  size_t MailCount() const;
  bool WaitForMails(size_t count, milliseconds timeout = milliseconds(10000)) const;
  PeerProcess& process() { return *process_; }

 private:
  std::string spool_;
  int port_ = 0;
  std::unique_ptr<PeerProcess> process_;
};

// --- SNMP ---------------------------------------------------------------

struct CapturedTrap {
  std::string header;  // "TRAP2, SNMP v2c, community public" and the like
  std::string community;
  std::vector<std::pair<std::string, std::string>> varbinds;  // numeric OID, value text
  // The value text of `oid` ("" when absent), and an OCTET STRING value
  // decoded to its bytes (from Hex-STRING or STRING form).
  std::string Value(std::string_view oid) const;
  std::string OctetString(std::string_view oid) const;
};

// snmptrapd -f on udp:127.0.0.1:PORT and udp6:[::1]:PORT, accepting the
// community "public" (and any in `communities`), numeric OIDs, no MIBs
// unless `mibArgs` gives -m/-M options. Its sockets get a 4 MiB receive
// buffer (as far as net.core.rmem_max allows), so that bursts of traps
// from many threads wait in the queue instead of being dropped.
class TrapReceiver {
 public:
  explicit TrapReceiver(const std::string& dir, std::vector<std::string> communities = {},
                        std::vector<std::string> mibArgs = {});
  int port() const { return port_; }
  std::vector<CapturedTrap> Traps() const;
  bool WaitForTraps(size_t count, milliseconds timeout = milliseconds(10000)) const;
  PeerProcess& process() { return *process_; }

 private:
  int port_ = 0;
  std::unique_ptr<PeerProcess> process_;
};

// Parses snmptrapd output written with TrapReceiver's format.
std::vector<CapturedTrap> ParseTrapOutput(std::string_view output);

// --- syslog ---------------------------------------------------------------

// A Unix datagram socket bound at `path` (parent directories made), as a
// syslog daemon's /dev/log; removed when destroyed.
class DatagramSink {
 public:
  explicit DatagramSink(const std::string& path);
  ~DatagramSink();
  DatagramSink(const DatagramSink&) = delete;
  DatagramSink& operator=(const DatagramSink&) = delete;
  // The next datagram, or false after `timeout`.
  bool Receive(std::string* out, milliseconds timeout = milliseconds(5000));

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace zel::test
