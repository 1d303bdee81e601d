/*
 * Sends one SNMP trap, v1 or v2c per the settings, through net-snmp's single-session calls.
 * SendTrap checks the host, community and code, then resolves the host to a numeric address of the
 * wanted family. It sets net-snmp up once through SnmpReady and opens a UDP session to that
 * address at the configured port. It then builds the PDU from the configured enterprise OID. One
 * settings snapshot, taken at the start, serves the whole call.
 */
#include "snmp_trap.h"

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
// clang-format on

#include <netdb.h>
#include <sys/socket.h>
#include <time.h>

#include <cctype>
#include <mutex>
#include <string>
#include <vector>

#include "diag.h"
#include "notify/transport.h"
#include "platform/root.h"
#include "settings.h"
#include "text.h"

namespace qx {
namespace {

constexpr size_t kMaxCommunity = 255;
// The sysUpTime.0 and snmpTrapOID.0 instances that open every v2c trap.
const oid kSysUpTime0[] = {1, 3, 6, 1, 2, 1, 1, 3, 0};
const oid kSnmpTrapOid0[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};

bool SnmpReady() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    // net-snmp would otherwise read snmp.conf files, write its state to
    // /var/lib/snmp and print MIB warnings on the host process's stderr.
    std::string dir = zel::platform::RootedPath("/var/lib/zel/snmp");
    zel::platform::MakeDirs(dir, 0700);
    netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_PERSISTENT_DIR, dir.c_str());
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    // Traps are built from numeric OIDs: no MIB is needed, so none is
    // parsed (the MIB directory is our empty state directory).
    netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_MIBDIRS, dir.c_str());
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_MIB_ERRORS, 0);
    netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_MIB_WARNINGS, 0);
    // Without any log handler net-snmp falls back to stderr; a null
    // handler keeps it quiet.
    snmp_disable_log();
    netsnmp_register_loghandler(NETSNMP_LOGHANDLER_NONE, LOG_EMERG);
    init_snmp("qxnotify");
    ok = true;
  });
  return ok;
}

// Resolves to a numeric address of the family, so that net-snmp gets no
// name to look up and a host without such an address is told apart.
bool ResolveNumeric(IpFamily family, const std::string& host, std::string* out) {
  addrinfo hints{};
  // Only the first result is used; a host with no address of this family fails here, with no
  // fallback to the other family.
  hints.ai_family = family == IpFamily::kV4 ? AF_INET : AF_INET6;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || list == nullptr) return false;
  char text[NI_MAXHOST] = {};
  int rc = getnameinfo(list->ai_addr, list->ai_addrlen, text, sizeof text, nullptr, 0,
                       NI_NUMERICHOST);
  freeaddrinfo(list);
  if (rc != 0) return false;
  *out = text;
  return true;
}

// Hundredths of a second since boot, as sysUpTime counts (wraps at 2^32).
long UptimeTicks() {
  struct timespec ts;
  clock_gettime(CLOCK_BOOTTIME, &ts);
  // Hundredths come from tv_nsec divided by ten million: 100 s and 250000000 ns give 10025 ticks;
  // the mask keeps the low 32 bits.
  return long((uint64_t(ts.tv_sec) * 100 + uint64_t(ts.tv_nsec) / 10000000) & 0xFFFFFFFFu);
}

struct SessionCloser {
  void operator()(void* s) const { snmp_sess_close(s); }
};
struct PduFreer {
  void operator()(netsnmp_pdu* p) const { snmp_free_pdu(p); }
};

}  // namespace

bool IsValidTrapHost(std::string_view host) {
  // Brackets are stripped only around at least one character; "[]" keeps them and then fails on
  // '['.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  if (host.empty() || host.size() > 255) return false;
  // ':' and '%' let IPv6 addresses and their zone suffixes through.
  for (unsigned char c : host)
    if (!std::isalnum(c) && c != '.' && c != '-' && c != '_' && c != ':' && c != '%')
      return false;
  return true;
}

int SendTrap(IpFamily family, std::string_view hostText, int32_t trapCode,
             std::string_view community, std::string_view message) {
  std::shared_ptr<const Settings> settings = CurrentSettings();
  const Settings& s = *settings;
  // A negative code is refused because it becomes the last arc of the trap OID.
  if (!IsValidTrapHost(hostText) || community.size() > kMaxCommunity || trapCode < 0) {
    Diag(s, "trap: bad host, community length or trap code %d", int(trapCode));
    return QX_ERR_BAD_ARGUMENT;
  }
  std::string host(hostText);
  // The check above only passes a leading '[' that comes with a closing ']', so both can be cut
  // here.
  if (host.front() == '[') host = host.substr(1, host.size() - 2);
  std::string address;
  if (!ResolveNumeric(family, host, &address)) {
    Diag(s, "trap: %s has no IPv%c address", host.c_str(), family == IpFamily::kV4 ? '4' : '6');
    return QX_ERR_HOST_NOT_FOUND;
  }
  // Set-up waits until a host has resolved, so bad input never initialises net-snmp.
  if (!SnmpReady()) return QX_ERR_INTERNAL;

  std::string peer = family == IpFamily::kV4
                         ? "udp:" + address + ":" + std::to_string(s.snmpPort)
                         : "udp6:[" + address + "]:" + std::to_string(s.snmpPort);
  // Copied because the session config takes a non-const pointer.
  std::string communityCopy(community);
  netsnmp_session config;
  snmp_sess_init(&config);
  config.version = s.snmpVersion == 1 ? SNMP_VERSION_1 : SNMP_VERSION_2c;
  config.peername = peer.data();
  config.community = reinterpret_cast<u_char*>(communityCopy.data());
  config.community_len = communityCopy.size();
  std::unique_ptr<void, SessionCloser> session(snmp_sess_open(&config));
  if (!session) {
    Diag(s, "trap: cannot open a session to %s", peer.c_str());
    return QX_ERR_SEND;
  }

  std::vector<oid> enterprise(s.snmpEnterpriseOid.begin(), s.snmpEnterpriseOid.end());
  std::vector<oid> trapOid = enterprise;
  // The trap OID is enterprise.0.code: with the default enterprise 1.3.6.1.4.1.32473.1 and code 7
  // it is 1.3.6.1.4.1.32473.1.0.7. The text goes under enterprise.1.1.0.
  trapOid.push_back(0);
  trapOid.push_back(oid(trapCode));
  std::vector<oid> messageOid = enterprise;
  messageOid.insert(messageOid.end(), {1, 1, 0});
  long uptime = UptimeTicks();
  std::string_view text = message.substr(0, Utf8CutLength(message, QX_MAX_TRAP_TEXT));

  std::unique_ptr<netsnmp_pdu, PduFreer> pdu;
  if (s.snmpVersion == 1) {
    pdu.reset(snmp_pdu_create(SNMP_MSG_TRAP));
    if (!pdu) return QX_ERR_INTERNAL;
    // Version 1 carries the enterprise, trap kind, code and time stamp in the PDU header instead
    // of in variables.
    pdu->enterprise = snmp_duplicate_objid(enterprise.data(), enterprise.size());
    pdu->enterprise_length = enterprise.size();
    pdu->trap_type = SNMP_TRAP_ENTERPRISESPECIFIC;
    pdu->specific_type = trapCode;
    pdu->time = uptime;
    // The v1 agent address field holds an IPv4 address, so it is filled only for IPv4.
    if (family == IpFamily::kV4) {
      in_addr_t self = get_myaddr();
      memcpy(pdu->agent_addr, &self, sizeof self);
    }
  } else {
    pdu.reset(snmp_pdu_create(SNMP_MSG_TRAP2));
    if (!pdu) return QX_ERR_INTERNAL;
    // These two variables come first, in this order, ahead of the message.
    snmp_pdu_add_variable(pdu.get(), kSysUpTime0, OID_LENGTH(kSysUpTime0), ASN_TIMETICKS,
                          &uptime, sizeof uptime);
    snmp_pdu_add_variable(pdu.get(), kSnmpTrapOid0, OID_LENGTH(kSnmpTrapOid0), ASN_OBJECT_ID,
                          trapOid.data(), trapOid.size() * sizeof(oid));
  }
  snmp_pdu_add_variable(pdu.get(), messageOid.data(), messageOid.size(), ASN_OCTET_STR,
                        text.data(), text.size());
  // snmp_sess_send takes the PDU only when it succeeds.
  if (snmp_sess_send(session.get(), pdu.get()) == 0) {
    int err = 0, sysErr = 0;
    char* detail = nullptr;
    snmp_sess_error(session.get(), &err, &sysErr, &detail);
    Diag(s, "trap to %s not sent: %s", peer.c_str(), detail != nullptr ? detail : "?");
    // The error text is returned in an allocation that the caller frees.
    free(detail);
    return QX_ERR_SEND;
  }
  // The session now owns the PDU; releasing it keeps PduFreer from freeing it a second time.
  pdu.release();
  return QX_OK;
}

}  // namespace qx
