/*
 * Turns the transport's key = value text into a Settings over its defaults and keeps the last
 * result per path. ParseSettings hands each line from the platform reader to Apply, which converts
 * one key and reports failure so that the reader records a note. CurrentSettings compares the
 * file's path and stamp with the cached ones under the mutex and re-parses only on a change. It
 * logs the notes after unlocking when the new settings enable diagnostics. Callers get a shared
 * pointer to const, so a snapshot they hold stays intact when a later call replaces the cache.
 */
#include "settings.h"

#include <charconv>
#include <mutex>

#include "diag.h"
#include "platform/file_util.h"
#include "platform/root.h"
#include "platform/settings_file.h"

namespace qx {
namespace {

bool ParseInt(std::string_view s, int lo, int hi, int* out) {
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The end check rejects trailing text such as "10ms", and from_chars also refuses a leading '+'
  // or space; *out is written only on success, so a bad value keeps the earlier one.
  if (ec != std::errc() || end != s.data() + s.size() || v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool ParseBool(std::string_view s, bool* out) {
  if (s == "1" || s == "yes" || s == "true" || s == "on") return *out = true, true;
  if (s == "0" || s == "no" || s == "false" || s == "off") return *out = false, true;
  return false;
}

// Applies one key; false when the value is not acceptable.
bool Apply(Settings& s, std::string_view key, std::string_view value) {
  constexpr int kMaxMs = 3600 * 1000;
  int n = 0;
  if (key == "smtp_connect_timeout_ms")
    return ParseInt(value, 1, kMaxMs, &s.smtpConnectTimeoutMs);
  if (key == "smtp_timeout_ms") return ParseInt(value, 1, kMaxMs, &s.smtpTimeoutMs);
  if (key == "smtp_starttls") {
    if (value == "try") return s.smtpStartTls = StartTls::kTry, true;
    if (value == "require") return s.smtpStartTls = StartTls::kRequire, true;
    return false;
  }
  // Any text is accepted, an empty one included, which restores the default meaning given in the
  // header.
  if (key == "smtp_ca_file") return s.smtpCaFile = value, true;
  if (key == "smtp_ca_path") return s.smtpCaPath = value, true;
  if (key == "smtp_helo_name") return s.smtpHeloName = value, true;
  if (key == "smtp_default_sender") return s.smtpDefaultSender = value, true;
  if (key == "snmp_version") {
    if (value == "1") return s.snmpVersion = 1, true;
    if (value == "2c" || value == "2") return s.snmpVersion = 2, true;
    return false;
  }
  if (key == "snmp_enterprise_oid") {
    if (!value.empty() && value.front() == '.') value.remove_prefix(1);
    return ParseOid(value, &s.snmpEnterpriseOid);
  }
  if (key == "snmp_port") {
    // Parsed into an int first; the 1 to 65535 range makes the narrowing cast exact.
    if (!ParseInt(value, 1, 65535, &n)) return false;
    s.snmpPort = static_cast<uint16_t>(n);
    return true;
  }
  if (key == "event_log_timeout_ms") return ParseInt(value, 1, kMaxMs, &s.eventLogTimeoutMs);
  if (key == "pager_step_timeout_ms") return ParseInt(value, 1, kMaxMs, &s.pagerStepTimeoutMs);
  if (key == "pager_send_timeout_ms") return ParseInt(value, 1, kMaxMs, &s.pagerSendTimeoutMs);
  if (key == "diagnostics") return ParseBool(value, &s.diagnostics);
  return false;
}

struct Cache {
  std::mutex mu;
  std::string path;
  zel::platform::FileStamp stamp;
  std::shared_ptr<const Settings> settings;
};

Cache& TheCache() {
  static Cache* cache = new Cache;  // never destroyed: callers may run during exit
  return *cache;
}

}  // namespace

bool ParseOid(std::string_view text, std::vector<uint32_t>* out) {
  std::vector<uint32_t> arcs;
  while (true) {
    size_t dot = text.find('.');
    std::string_view arc = text.substr(0, dot);
    uint32_t v = 0;
    auto [end, ec] = std::from_chars(arc.data(), arc.data() + arc.size(), v);
    // An empty arc catches "1..3", a trailing dot and a leading one; from_chars reports an arc
    // above 4294967295 as out of range.
    if (arc.empty() || ec != std::errc() || end != arc.data() + arc.size()) return false;
    arcs.push_back(v);
    // Checked after the push, so 128 arcs pass and a 129th fails.
    if (arcs.size() > 128) return false;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  if (arcs.size() < 2) return false;
  *out = std::move(arcs);
  return true;
}

Settings ParseSettings(std::string_view text, std::vector<std::string>* problems) {
  Settings s;
  // A line that cannot be used keeps the value before it.
  std::vector<std::string> notes = zel::platform::ReadSettingsTextNotingAll(
      text, [&s](const zel::platform::SettingLine& line, std::string* why) {
        if (Apply(s, line.key, line.value)) return true;
        *why = "cannot use '" + std::string(line.key) + "'";
        return false;
      });
  if (problems != nullptr) problems->insert(problems->end(), notes.begin(), notes.end());
  return s;
}

std::string SettingsPath() { return zel::platform::RootedPath("/etc/zel/transport.conf"); }

std::shared_ptr<const Settings> CurrentSettings() {
  Cache& c = TheCache();
  std::string path = SettingsPath();
  // Taken before locking; both path and stamp must match, so a different machine root also forces
  // a re-read.
  zel::platform::FileStamp stamp = zel::platform::StampOf(path);
  std::vector<std::string> problems;
  std::shared_ptr<const Settings> result;
  {
    std::lock_guard<std::mutex> lock(c.mu);
    if (c.settings != nullptr && c.path == path && c.stamp == stamp) return c.settings;
    std::string text;
    // With no file the text stays empty and every field keeps its default.
    if (stamp.exists) zel::platform::ReadWholeFile(path, &text);
    c.settings = std::make_shared<const Settings>(ParseSettings(text, &problems));
    c.path = path;
    c.stamp = stamp;
    result = c.settings;
  }
  // Logged outside the lock, with the settings just built deciding whether to log.
  if (result->diagnostics)
    for (const std::string& p : problems) Diag(*result, "transport.conf %s", p.c_str());
  return result;
}

}  // namespace qx
