/*
 * Runs one C&C callback alert on its worker thread. It reads the settings, gathers the window's
 * logs into the run's cache, and then sends on each chosen channel. A Run holds the parameters,
 * settings, log count, cache and temp directory that the sending steps share. Templates are
 * expanded with the gathered count and period; on out-of-memory the configured text is used
 * unexpanded.
 */
#include "ccca/ccca_worker.h"

#include <unistd.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "ccca/ccca_expand.h"
#include "ccca/ccca_export.h"
#include "ccca/ccca_gather.h"
#include "ccca/ccca_settings.h"
#include "common/config_caches.h"
#include "common/trace.h"
#include "notify/event_log.h"
#include "notify/snmp_send.h"
#include "outbreak/temp_dir.h"
#include "platform/codepage.h"
#include "platform/file_util.h"
#include "platform/tempfile.h"
#include "zelnotify.h"

namespace {

constexpr const char* kProc = "SendOutbreakAlertForCCCAThreadProc";
constexpr uint32_t kChannelMail = 0x1, kChannelEventLog = 0x4, kChannelSnmp = 0x8;
constexpr uint32_t kEventType = 2;
constexpr int32_t kEventId = 0x400502BC;
constexpr int32_t kTrapCode = 26;
constexpr size_t kSubjectMaxBytes = 513;

struct Run {
  CCCAAlertParams params;
  CCCAAlertSettings settings;
  int32_t count = 0;
  CCCAOutAlertLogCache cache;
  char tempDir[260] = {};
};

// The expansion of `tmpl` into *out; false when memory ran out (the
// template is then to be used as configured).
bool Expand(char* tmpl, const Run& run, CCCAExpandKind kind, std::string* out) {
  try {
    // The buffer is sized from the template length by CCCAExpandedSize; trimming to strlen drops
    // the unused zero bytes after the text.
    std::string buffer(CCCAExpandedSize(strlen(tmpl)), '\0');
    ExpandCCCAMessage(tmpl, buffer.data(), buffer.size(), run.count, run.params.period, kind);
    buffer.resize(strlen(buffer.c_str()));
    *out = std::move(buffer);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void SendMail(Run& run) {
  CCCAAlertSettings& s = run.settings;
  ZEL_TRACE(68, "%s - Start CCCA outbreak mail process", kProc);
  // Mail needs both a server and a recipient; otherwise nothing is sent.
  if (s.SMTP_Server[0] == '\0' || s.SMTP_Send_To[0] == '\0') return;
  ZEL_TRACE(6, "[OutbreakAlertEMail] output option=%d", s.Message_Option);

  std::string subject;
  if (!Expand(s.SMTP_Subject, run, CCCAExpandKind::kMailSubject, &subject)) subject = s.SMTP_Subject;
  // The cut is made at a character boundary, so a multibyte character is never split at 513 bytes.
  subject.resize(zel::platform::CutAtCharBoundary(subject.data(), subject.size(), kSubjectMaxBytes));

  std::string body;
  // Holding the listing file for the rest of the function keeps it in place until its content has
  // been read into the body.
  std::unique_ptr<zel::platform::ScopedTempFile> listing;
  if (!Expand(s.SMTP_Message, run, CCCAExpandKind::kMailBody, &body)) {
    body = s.SMTP_Message;  // as configured: no blank lines, no listing
  } else {
    body += "\r\n\r\n";
    if (s.Message_Option != 0) {
      listing = std::make_unique<zel::platform::ScopedTempFile>(
          zel::platform::CreateTempFile(run.tempDir, "ccc"));
      WriteCCCAExportFile(run.cache, listing->path().c_str(),
                          static_cast<uint32_t>(s.Message_Option));
      std::string content;
      // An empty path means no temp file was made; in that case, or if reading fails, the function
      // returns before NotifyByESMTP.
      if (listing->path().empty() || !zel::platform::ReadWholeFile(listing->path(), &content)) {
        ZEL_TRACE(5, "%s - cannot read the listing %s, no mail", kProc, listing->path().c_str());
        return;
      }
      body += content;
    }
  }
  ZEL_TRACE(6, "[OutbreakAlertEMail] mail server=%s, server port=%d, subject=%s, from=%s, to=%s",
            s.SMTP_Server, s.SMTP_Port, subject.c_str(), s.SMTP_Send_From, s.SMTP_Send_To);
  NotifyByESMTP(s.SMTP_Server, s.SMTP_Port, subject.c_str(), s.SMTP_Send_From, s.SMTP_Send_To,
                body.c_str(), nullptr, nullptr);
}

// The expanded text of a single-entry channel, or the template as
// configured when memory ran out.
std::string ChannelText(char* tmpl, const Run& run, CCCAExpandKind kind) {
  std::string text;
  if (!Expand(tmpl, run, kind, &text)) {
    ZEL_TRACE(6, "[OutBrkAlert] can't allocate memory.");
    return tmpl;
  }
  return text;
}

void SendEventLogEntry(Run& run) {
  ZEL_TRACE(68, "%s - Start CCCA outbreak NT event process", kProc);
  std::string text = ChannelText(run.settings.NTEvent_Message, run, CCCAExpandKind::kEventLog);
  int32_t result = SendSysEventLogbyType(kEventType, kEventId, text.c_str());
  ZEL_TRACE(5, "[OutBrkAlert] ReportEventLog = %d", result);
}

void SendTrap(Run& run) {
  CCCAAlertSettings& s = run.settings;
  ZEL_TRACE(68, "%s - Start CCCA outbreak SNMP process", kProc);
  std::string text = ChannelText(s.SNMP_Message, run, CCCAExpandKind::kSnmpTrap);
  int32_t result = SendTrapMessage(s.SNMP_Server, kTrapCode, s.SNMP_Community, text.c_str());
  ZEL_TRACE(5, "[OutBrkAlert] SendSNMPTrap = %d", result);
}

void RunAlert(Run& run) {
  zel::ccca::BindCallbackCache(zel::CallbackIniCache());
  zel::ccca::ReadCCCAAlertSettings(zel::CallbackIniCache(), &run.settings);
  uint32_t channels = run.params.channels;
  // Settings are read even when no channel bit is set; unknown bits alone send nothing.
  if ((channels & (kChannelMail | kChannelEventLog | kChannelSnmp)) == 0) return;

  // The temp directory is fetched before gathering so the mail listing can be written in it.
  getTempDir(sizeof run.tempDir, run.tempDir);
  if (!CSVLogCCCA(run.cache, run.params.endTime, run.params.period, &run.count,
                  run.params.triggerLogTime)) {
    ZEL_TRACE(68, "%s - server stopping, no alert sent", kProc);
    return;
  }
  // Channels run in this fixed order, each checked on its own bit.
  if (channels & kChannelMail) SendMail(run);
  if (channels & kChannelEventLog) SendEventLogEntry(run);
  if (channels & kChannelSnmp) SendTrap(run);
}

}  // namespace

unsigned SendOutbreakAlertForCCCAThreadProc(void* param) {
  ZEL_TRACE(68, "%s - >>", kProc);
  if (param == nullptr) {
    ZEL_TRACE(68, "%s - << invalid parameter", kProc);
    return 0;
  }
  std::unique_ptr<CCCAAlertParams> block(static_cast<CCCAAlertParams*>(param));
  // The parameters are copied into the Run and then released right away, even when the Run could
  // not be allocated.
  auto run = std::unique_ptr<Run>(new (std::nothrow) Run{*block, {}, 0, {}, {}});
  block.reset();
  if (!run) {
    ZEL_TRACE(68, "%s - << no memory", kProc);
    return 0;
  }
  // Any std::exception from settings, gathering or sending ends the run here and is only traced;
  // the exit code stays 0 in every case.
  try {
    RunAlert(*run);
  } catch (const std::exception& e) {
    ZEL_TRACE(5, "%s - stopped: %s", kProc, e.what());
  }
  run.reset();
  ZEL_TRACE(68, "%s - <<", kProc);
  return 0;
}
