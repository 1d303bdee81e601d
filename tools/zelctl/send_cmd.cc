// zelctl send: one test notification through the real exports of
// libzelnotify.so (NodifyByEmail, NotifyByESMTP, NodifyByEventLog,
// NodifyBySNMP) or, for the pager, PagerNotify of libqxnotify.so. Prints
// the transport's status in words.
#include <stdio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cmd_options.h"
#include "command.h"
#include "notify/transport.h"
#include "notify_library.h"
#include "platform/file_util.h"
#include "platform/library_search.h"
#include "transport_status.h"

namespace zelctl {
namespace {

// Printed to stderr ahead of every usage error and to stdout for "send --help"; the options it
// lists match the per-channel option sets in RunSend.
constexpr char kSendUsage[] =
    "usage: zelctl send mail  --server HOST [--port P] --to ADDRS [--from F]\n"
    "                         [--subject S] [--text T]\n"
    "       zelctl send esmtp --server HOST [--port P] --to ADDRS [--from F]\n"
    "                         [--subject S] [--text T]\n"
    "       zelctl send event [--type N] [--id N] [--text T]\n"
    "       zelctl send trap  --host HOST [--code N] [--community-file FILE] [--text T]\n"
    "       zelctl send pager --number NUMBER --port COM [--attempts N] [--text T]\n"
    "  mail   NodifyByEmail: plain SMTP (port default 25)\n"
    "  esmtp  NotifyByESMTP: the server's mail settings (ESMTP login, TLS) from\n"
    "         INI_NOTIFICATION_SECTION of zelscan.ini\n"
    "  event  NodifyByEventLog: type 1 error, 2 warning, 4 information (default 4),\n"
    "         id default 0\n"
    "  trap   NodifyBySNMP: trap code default 26; the community is the first line\n"
    "         of FILE (default \"public\"), never given on the command line\n"
    "  pager  PagerNotify of libqxnotify.so: SMS through the modem on\n"
    "         $ZEL_ROOT/dev/ttyS<COM>; attempts 1-10 (default 1)\n"
    "  --library FILE loads this libzelnotify.so (or, for pager, libqxnotify.so)\n"
    "  exit codes: 0 sent, 1 not sent (the status says why) or the library could\n"
    "  not be loaded, 2 usage error\n";

// Used by every channel when --text is not given, including the pager, which takes it without the
// writable copy.
constexpr char kDefaultText[] = "zelNotify test notification sent by zelctl";
// The argument kind of the direct exports that sends the template as it is
// (text arguments, none given); kind 0 would send an empty message.
constexpr int32_t kTemplateAsIs = 2;

// Prints the whole usage text before the message so a mistyped command shows its valid forms; Fail
// with kUsage gives the usage-error exit code.
int Usage(const std::string& message) {
  fputs(kSendUsage, stderr);
  return Fail(kUsage, message);
}

// The message template: writable, since the exports rewrite it in place.
std::vector<char> Template(const ParsedOptions& o) {
  std::string text = o.Get("--text", kDefaultText);
  // Copies size()+1 bytes so the terminating NUL comes along and data() can be handed to the
  // exports as a C string.
  return std::vector<char>(text.c_str(), text.c_str() + text.size() + 1);
}

// Any status other than QX_OK, including codes TransportStatusText does not know, gives kFailed.
int Report(int32_t status) {
  printf("status %d: %s\n", status, TransportStatusText(status).c_str());
  return status == QX_OK ? kOk : kFailed;
}

// Rejects a relative --library path; an empty one goes to Load unchanged. Load reports success as
// 0 and puts its failure text in *error.
bool LoadNotify(const ParsedOptions& o, zel::host::NotifyLibrary* lib, std::string* error) {
  std::string path = o.Get("--library");
  if (!path.empty() && path[0] != '/') {
    *error = "--library needs an absolute path";
    return false;
  }
  return lib->Load(path, error) == 0;
}

// Serves both mail and esmtp, which share their options. All checks run before the library is
// loaded, so a bad command line exits as a usage error without loading libzelnotify.so. The
// 1-65535 port range makes the uint16_t cast below lossless.
int SendMail(const std::string& kind, const ParsedOptions& o) {
  int64_t port = 25;
  std::string error;
  if (!NumberOption(o, "--port", 1, 65535, &port, &error)) return Usage(error);
  if (o.Get("--server").empty()) return Usage(kind + " needs --server");
  if (o.Get("--to").empty()) return Usage(kind + " needs --to");
  zel::host::NotifyLibrary lib;
  if (!LoadNotify(o, &lib, &error)) return Fail(kFailed, error);
  std::string server = o.Get("--server"), to = o.Get("--to");
  std::string from = o.Get("--from", "Administrator");
  std::string subject = o.Get("--subject", "zelNotify test");
  std::vector<char> text = Template(o);
  if (kind == "esmtp") {
    // Preset so that a false return that leaves status untouched still reports as an internal
    // failure; a true return is reported as QX_OK whatever status holds.
    int32_t status = QX_ERR_INTERNAL;
    bool sent = lib.exports().notifyByEsmtp(server.c_str(), static_cast<uint16_t>(port),
                                            subject.c_str(), from.c_str(), to.c_str(),
                                            text.data(), nullptr, &status);
    printf("NotifyByESMTP: %s\n", sent ? "sent" : "not sent");
    return Report(sent ? QX_OK : status);
  }
  // Plain SMTP returns its status directly and takes the port as int32_t rather than uint16_t.
  return Report(lib.exports().nodifyByEmail(server.c_str(), static_cast<int32_t>(port),
                                            subject.c_str(), from.c_str(), to.c_str(),
                                            text.data(), kTemplateAsIs, nullptr, nullptr, 0));
}

int SendEvent(const ParsedOptions& o) {
  // The --id range spans both signed and unsigned 32-bit values; the int32_t cast keeps the low 32
  // bits, so 4294967295 arrives as -1.
  int64_t type = 4, id = 0;
  std::string error;
  if (!NumberOption(o, "--type", 0, 16, &type, &error) ||
      !NumberOption(o, "--id", INT32_MIN, UINT32_MAX, &id, &error))
    return Usage(error);
  zel::host::NotifyLibrary lib;
  if (!LoadNotify(o, &lib, &error)) return Fail(kFailed, error);
  std::vector<char> text = Template(o);
  return Report(lib.exports().nodifyByEventLog(static_cast<int32_t>(type),
                                               static_cast<int32_t>(id), text.data(), kTemplateAsIs,
                                               nullptr, nullptr, 0));
}

int SendTrap(const ParsedOptions& o) {
  int64_t code = 26;
  std::string error;
  if (!NumberOption(o, "--code", 0, INT32_MAX, &code, &error)) return Usage(error);
  if (o.Get("--host").empty()) return Usage("trap needs --host");
  std::string community = "public";
  // The community file is read before the library loads, so an unreadable file fails early with
  // exit 1.
  if (o.Has("--community-file")) {
    std::string content;
    if (!zel::platform::ReadWholeFile(o.Get("--community-file"), &content))
      return Fail(kFailed, "cannot read " + o.Get("--community-file"));
    // Only the first line is kept: find_first_of stops at CR or LF, and with neither, npos makes
    // substr take the whole file; an empty file gives an empty community.
    community = content.substr(0, content.find_first_of("\r\n"));
  }
  zel::host::NotifyLibrary lib;
  if (!LoadNotify(o, &lib, &error)) return Fail(kFailed, error);
  std::string host = o.Get("--host");
  // The host goes through a writable NUL-terminated copy because the export takes a non-const
  // pointer.
  std::vector<char> hostBuf(host.c_str(), host.c_str() + host.size() + 1);
  std::vector<char> text = Template(o);
  return Report(lib.exports().nodifyBySnmp(hostBuf.data(), static_cast<int32_t>(code),
                                           community.c_str(), text.data(), kTemplateAsIs, nullptr, nullptr,
                                           0));
}

int SendPager(const ParsedOptions& o) {
  int64_t port = -1, attempts = 1;
  std::string error;
  // The pager port has no default, unlike the mail port of 25, so its presence is checked before
  // its range.
  if (!o.Has("--port")) return Usage("pager needs --port");
  if (!NumberOption(o, "--port", 0, 255, &port, &error) ||
      !NumberOption(o, "--attempts", 1, 10, &attempts, &error))
    return Usage(error);
  if (o.Get("--number").empty()) return Usage("pager needs --number");
  std::string path = o.Get("--library");
  if (!path.empty() && path[0] != '/') return Usage("--library needs an absolute path");
  zel::platform::Module module;
  std::string from;
  // The pager does not use NotifyLibrary; it loads libqxnotify.so itself, from path when one is
  // given, and from names the loaded file for the message below.
  if (zel::platform::LoadLibraryFile("libqxnotify.so", path, &module, &from, &error) != 0)
    return Fail(kFailed, error);
  // Casting to the type of the PagerNotify declaration makes the call below checked against that
  // prototype.
  auto pagerNotify = reinterpret_cast<decltype(&::PagerNotify)>(module.Symbol("PagerNotify"));
  if (pagerNotify == nullptr) return Fail(kFailed, from + " does not export PagerNotify");
  std::string number = o.Get("--number");
  std::string text = o.Get("--text", kDefaultText);
  // The text is passed as const here, without the writable template copy; the 0-255 port range
  // fits the uint16_t.
  int32_t delivered = pagerNotify(number.c_str(), text.c_str(), static_cast<int32_t>(attempts),
                                  static_cast<uint16_t>(port));
  printf("PagerNotify: %s\n", delivered == 1 ? "delivered (the modem confirmed the message)"
                                             : "not delivered (see the transport diagnostics)");
  // Only a return of exactly 1 counts as delivered; every other value exits with kFailed.
  return delivered == 1 ? kOk : kFailed;
}

int RunSend(const Args& args) {
  if (args.empty()) return Usage("send needs a channel: mail, esmtp, event, trap or pager");
  const std::string& kind = args[0];
  // --help in the channel position prints the usage to stdout and exits 0, while every error path
  // prints to stderr.
  if (kind == "--help") {
    fputs(kSendUsage, stdout);
    return kOk;
  }
  struct Channel {
    const char* name;
    std::set<std::string> options;
  };
  // Each entry lists the only options ReadOptions accepts after that channel name; mail and esmtp
  // share one set and one handler.
  const Channel channels[] = {
      {"mail", {"--server", "--port", "--to", "--from", "--subject", "--text", "--library"}},
      {"esmtp", {"--server", "--port", "--to", "--from", "--subject", "--text", "--library"}},
      {"event", {"--type", "--id", "--text", "--library"}},
      {"trap", {"--host", "--code", "--community-file", "--text", "--library"}},
      {"pager", {"--number", "--port", "--attempts", "--text", "--library"}},
  };
  for (const Channel& c : channels) {
    if (kind != c.name) continue;
    ParsedOptions o;
    std::string error;
    // Parsing starts at index 1 to skip the channel name itself.
    if (!ReadOptions(args, 1, c.options, {}, &o, &error)) return Usage(error);
    if (kind == "mail" || kind == "esmtp") return SendMail(kind, o);
    if (kind == "event") return SendEvent(o);
    if (kind == "trap") return SendTrap(o);
    // Reached only for "pager", the last name in the table, since every other name returns above.
    return SendPager(o);
  }
  // Only a name matching no table entry gets here.
  return Usage("unknown channel '" + kind + "'");
}

Command send{"send", "send one test notification (mail, esmtp, event, trap, pager)", RunSend};

}  // namespace
}  // namespace zelctl
