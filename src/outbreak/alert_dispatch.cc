/*
 * Sends one outbreak alert. The window's detection list is built as text (virus or spyware form)
 * and written to a temporary list file. Its rows and distinct sources are counted, and those
 * counts fill each channel's template before mail, event log entry, SNMP trap and page go out in
 * turn. Every channel helper reads the shared transport settings, and the mail helper also
 * rewrites the subject in the settings record. The list text is released once mail is done,
 * because the later channels use only the counts. readSpywareAlertSettings fills a settings record
 * from the spyware section of zelscan.ini.
 */
#include "outbreak/alert_dispatch.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "common/trace.h"
#include "notify/event_log.h"
#include "notify/snmp_send.h"
#include "notify/templates.h"
#include "notify/transport.h"
#include "outbreak/detection_list.h"
#include "outbreak/list_file.h"
#include "outbreak/outbreak_config.h"
#include "outbreak/state_files.h"
#include "outbreak/temp_dir.h"
#include "platform/file_util.h"
#include "platform/profile.h"
#include "platform/tempfile.h"
#include "zelnotify.h"

namespace {

// The event identifier and type given to SendSysEventLogbyType for every outbreak entry.
constexpr int32_t kOutbreakEventId = 0x400502BC;
constexpr uint32_t kEventTypeWarning = 2;
constexpr int32_t kOutbreakTrapCode = 26;
// The subject buffer size with the NUL: an expanded subject keeps at most 514 bytes, and only the
// first 515 bytes of the settings' subject field are cleared and rewritten.
constexpr size_t kSubjectBytes = 515;

// The template expanded for one channel, whole: sized first, expanded once.
std::string Expand(char* tmpl, int32_t rows, int32_t distinct, int32_t channel) {
  const auto expansion = zel::notify::OutbreakExpansion(rows, distinct, channel);
  // The length is measured before ExpandTemplate escapes tmpl in place, so the buffer holds the
  // whole message and its NUL; a template must reach this only once.
  std::string out(zel::notify::ExpandedLength(tmpl, expansion) + 1, '\0');
  zel::notify::ExpandTemplate(tmpl, out.data(), out.size(), expansion);
  // Takes the NUL the size counted out of the string's length.
  out.resize(strlen(out.c_str()));
  return out;
}

// The subject expanded and cut to 514 bytes at a character boundary,
// written back into the settings.
void ExpandSubject(OutbreakAlertSettings* s, int32_t rows, int32_t distinct) {
  char subject[kSubjectBytes] = {};
  // Unlike Expand, the buffer is not sized first: a long subject is cut to 514 bytes at an ANSI
  // character boundary.
  zel::notify::ExpandOutbreakTemplate(s->subject, subject, sizeof subject, rows, distinct,
                                      zel::notify::kOutbreakMailSubject);
  // The field is cleared before the copy so that no byte of the longer template stays in the first
  // 515, and the copy leaves a NUL after the subject.
  memset(s->subject, 0, kSubjectBytes);
  memcpy(s->subject, subject, strlen(subject));
}

// A temporary file that could not be made (errno still set by the maker):
// the list, or the mail that carries it, is left out.
void TraceNoTempFile(const std::string& dir) {
  ZEL_TRACE(5, "%s - Failed to create a temporary file in %s, err = %d", "sendNotify",
            dir.c_str(), errno);
}

bool WriteListFile(const std::string& path, const std::string& content) {
  // The "e" mode flag opens the file close-on-exec; a short write or a failed flush counts as
  // failure.
  FilePtr file(std::fopen(path.c_str(), "we"));
  if (!file) return false;
  return std::fwrite(content.data(), 1, content.size(), file.get()) == content.size() &&
         std::fflush(file.get()) == 0;
}

struct ListCounts {
  int rows = 0;
  int distinct = 0;
};

// The counts of the list file's content.
ListCounts CountList(std::string_view list) {
  ListCounts counts;
  // One line of the count is not a detection row: 4 lines give 3 rows, and distinct sources are
  // counted only when there is at least one row.
  counts.rows = countListLines(list) - 1;
  counts.distinct = counts.rows > 0 ? countDistinctSources(list, counts.rows) : 0;
  return counts;
}

// `list` holds the list file's content, or is null when there is no list
// file; the mail's list is made from it and written beside it, and the
// list is let go of once converted.
bool SendMail(OutbreakAlertSettings* s, const std::string& dir, std::string* list, int kind,
              const ListCounts& counts) {
  const AlertTransportSettings& t = TransportSettings();
  ZEL_TRACE(6, "[OutbreakAlertEMail] output option=%d", static_cast<int>(s->listOption));
  std::string body;
  // A non-zero listOption attaches the converted list to the body, and this branch fails when
  // there is no temporary output file or no list.
  if (s->listOption != 0) {
    zel::platform::ScopedTempFile output(zel::platform::CreateTempFile(dir, "zno"));
    if (!output.ok()) TraceNoTempFile(dir);
    if (!output.ok() || list == nullptr) return false;
    body = Expand(s->message, counts.rows, counts.distinct, zel::notify::kOutbreakMailBody);
    body.append("\r\n\r\n");
    body.reserve(body.size() + list->size());
    // convertFormat gets the body with room reserved for the list's size, the output path and the
    // low byte of listOption as the format.
    bool converted = convertFormat(*s, *list, output.path().c_str(), s->listOption & 0xFF, kind,
                                   &body);
    // Swapping with an empty string frees the list's memory now, before the mail is sent.
    std::string().swap(*list);
    if (!converted) return false;
    // The detection count is stored only after a conversion that succeeded, and before the send.
    storeDetectionCount(static_cast<uint32_t>(counts.rows));
    ExpandSubject(s, counts.rows, counts.distinct);
    bool sent = NotifyByESMTP(t.SMTP_Server, static_cast<uint16_t>(t.SMTP_Port), s->subject,
                              t.SMTP_Send_From, s->sendTo, body.c_str(), nullptr, nullptr);
    // keepMailCopy gets the output file whether or not the mail went out.
    keepMailCopy(output.path().c_str());
    return sent;
  }
  // Without a list option the mail carries only the expanded message, and the list is not used.
  body = Expand(s->message, counts.rows, counts.distinct, zel::notify::kOutbreakMailBody);
  body.append("\r\n\r\n");
  ExpandSubject(s, counts.rows, counts.distinct);
  ZEL_TRACE(73, "%s - mail server=%s, server port=%d, subject=%s, from=%s, to=%s", "sendNotify",
            t.SMTP_Server, static_cast<int>(t.SMTP_Port), s->subject, t.SMTP_Send_From,
            s->sendTo);
  return NotifyByESMTP(t.SMTP_Server, static_cast<uint16_t>(t.SMTP_Port), s->subject,
                       t.SMTP_Send_From, s->sendTo, body.c_str(), nullptr, nullptr);
}

bool SendEventLogEntry(OutbreakAlertSettings* s, const ListCounts& counts) {
  std::string text =
      Expand(s->eventMessage, counts.rows, counts.distinct, zel::notify::kOutbreakEventLog);
  // Every entry is a warning with the fixed outbreak identifier, and only status 0 counts as
  // delivered.
  int32_t rc = SendSysEventLogbyType(kEventTypeWarning, kOutbreakEventId, text.c_str());
  ZEL_TRACE(73, "%s - ReportEventLog = %d", "sendNotify", rc);
  return rc == 0;
}

bool SendTrap(OutbreakAlertSettings* s, const ListCounts& counts) {
  const AlertTransportSettings& t = TransportSettings();
  // The trap text is the SNMP template with any line break turned into a space, sent with the
  // fixed trap code 26.
  std::string text = Expand(s->snmpMessage, counts.rows, counts.distinct, zel::notify::kOutbreakSnmp);
  int32_t rc = SendTrapMessage(t.SNMP_Server, kOutbreakTrapCode, t.SNMP_Community, text.c_str());
  ZEL_TRACE(73, "%s - SendSNMPTrap = %d", "sendNotify", rc);
  return rc == 0;
}

bool SendPage(const OutbreakAlertSettings& s) {
  const AlertTransportSettings& t = TransportSettings();
  ZEL_TRACE(73, "%s - phone=%s, port=COM%d, message=%s", "sendNotify", t.Pager_Number,
            static_cast<int>(t.Pager_Port), s.pagerMessage);
  // Pager_Port counts COM1 as 1 while PagerNotify counts it as 0, hence the minus one. The
  // dialogue is tried five times, and any non-zero result means delivered.
  int32_t rc = PagerNotify(t.Pager_Number, s.pagerMessage, 5,
                           static_cast<uint16_t>(t.Pager_Port - 1));
  ZEL_TRACE(73, "%s - called PagerNotify(). (err=%d)", "sendNotify", rc);
  return rc != 0;
}

}  // namespace

bool sendNotify(OutbreakAlertSettings* s, const char* startDate, const char* startTime,
                int64_t windowStart, int64_t windowEnd, int kind, bool actFailed) {
  rotateAlertStamps(kind);

  char dirBuf[260] = {};
  // getTempDir fills dirBuf, and an empty result means no list file is made at all.
  getTempDir(sizeof dirBuf, dirBuf);
  const std::string dir = dirBuf;
  zel::platform::ScopedTempFile listFile(dir.empty() ? std::string()
                                : zel::platform::CreateTempFile(
                                      dir, kind == kOutbreakSpyware ? "spy" : "zno"));

  // A missing list file is traced, but the alert still goes out with zero counts.
  if (!listFile.ok()) TraceNoTempFile(dir);

  const std::string ini = ZelscanPath();
  const bool showScanType = static_cast<int32_t>(zel::platform::GetPrivateProfileIntA(
                                zel::outbreak::kVirusSection, "Outbreak_Alert_SMTP_ShowScanType",
                                0, ini.c_str())) != 0;
  // The virus section's ShowScanType setting sets or clears the scan-type column for both kinds,
  // and it is also passed to the list writers.
  if (showScanType) {
    s->listOption |= kListScanType;
  } else {
    s->listOption &= ~static_cast<uint32_t>(kListScanType);
  }

  ListCounts counts;
  // The virus record files are written beside the rest of the alert.
  BesideTask recordFiles;
  std::string list;
  bool listWritten = false;
  if (listFile.ok()) {
    if (kind == kOutbreakSpyware) {
      CSVLogSpyware(&list, windowStart, windowEnd, showScanType);
    } else {
      CSVLogVirus(&list, startDate, startTime, actFailed, windowStart, windowEnd, showScanType,
                  &s->actionLength, &recordFiles);
    }
    // Counted from the text just written rather than read back.
    listWritten = WriteListFile(listFile.path(), list);
    // The counts stay 0 when the file could not be written, so the templates report no detections.
    if (listWritten) counts = CountList(list);
  }

  const AlertTransportSettings& t = TransportSettings();
  bool mailSent = false, eventSent = false, trapSent = false, paged = false;
  // Mail needs its channel bit, a mail server and a recipient, and it is given the list only when
  // the list file was written.
  if ((s->channels & ZEL_CHANNEL_MAIL) != 0 && t.SMTP_Server[0] != '\0' && s->sendTo[0] != '\0') {
    mailSent = SendMail(s, dir, listWritten ? &list : nullptr, kind, counts);
  }
  // The list text is released whatever mail did, since the event log, trap and pager use only the
  // counts.
  std::string().swap(list);
  if ((s->channels & ZEL_CHANNEL_EVENTLOG) != 0) eventSent = SendEventLogEntry(s, counts);
  if ((s->channels & ZEL_CHANNEL_SNMP) != 0) trapSent = SendTrap(s, counts);
  // The list file goes to keepMailCopy after the event log and trap and before the page.
  if (listFile.ok()) keepMailCopy(listFile.path().c_str());
  if ((s->channels & ZEL_CHANNEL_PAGER) != 0 && t.Pager_Number[0] != '\0') paged = SendPage(*s);

  constexpr uint32_t kOtherChannels = ZEL_CHANNEL_MAIL | ZEL_CHANNEL_EVENTLOG | ZEL_CHANNEL_SNMP;
  if ((s->channels & kOtherChannels) == 0) {
    // No channel at all counts as done; a pager-only alert is delivered
    // only when the page went out, so that a failed page is tried again.
    return (s->channels & ZEL_CHANNEL_PAGER) == 0 || paged;
  }
  // With mail, event log or SNMP enabled, any one channel that delivered, pager included, is
  // enough.
  return mailSent || eventSent || trapSent || paged;
}

void readSpywareAlertSettings(OutbreakAlertSettings* s) {
  const std::string ini = ZelscanPath();
  const char* section = zel::outbreak::kSpywareSection;
  // A flag is set only when its key reads exactly 1: mail and pager default to on, event log and
  // SNMP to off.
  auto flag = [&](const char* key, int32_t def, uint32_t bit) {
    return static_cast<int32_t>(zel::platform::GetPrivateProfileIntA(section, key, def,
                                                                     ini.c_str())) == 1
               ? bit
               : 0u;
  };
  s->channels = flag("Outbreak_Alert_Enable_SMTP", 1, ZEL_CHANNEL_MAIL) |
                flag("Outbreak_Alert_Enable_Pager", 1, ZEL_CHANNEL_PAGER) |
                flag("Outbreak_Alert_Enable_NTEvent", 0, ZEL_CHANNEL_EVENTLOG) |
                flag("Outbreak_Alert_Enable_SNMP", 0, ZEL_CHANNEL_SNMP);
  // chars is the longest text to keep and the size passed adds one for the NUL, so sendTo reads up
  // to 257 characters into its 258 bytes.
  auto text = [&](const char* key, char* field, uint32_t chars) {
    zel::platform::GetPrivateProfileStringA(section, key, "", field, chars + 1, ini.c_str());
  };
  text("Outbreak_Alert_SMTP_Send_To", s->sendTo, 257);
  text("Outbreak_Alert_SMTP_Subject", s->subject, 1027);
  text("Outbreak_Alert_SMTP_Message", s->message, 4099);
  s->listOption = zel::platform::GetPrivateProfileIntA(section, "Outbreak_Message_Option", 0,
                                                       ini.c_str());
  // actionLength comes from getActionLength, not from the ini section.
  s->actionLength = zel::outbreak::getActionLength();
  text("Outbreak_Alert_Pager_Message", s->pagerMessage, 2049);
  text("Outbreak_Alert_NTEvent_Message", s->eventMessage, 2049);
  text("Outbreak_Alert_SNMP_Message", s->snmpMessage, 2049);
}
