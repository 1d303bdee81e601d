/*
 * Builds and sends the record that opens a database request. FillInContent gathers the calling
 * process, thread and executable path into a CDbApiHeaderContent and serializes it, and
 * SendDbApiHeader sends the finished stream behind the magic and its byte count. ReadFrom and
 * WriteTo walk the same field order, so a version 0 record is a single number in both directions.
 */
#include "dbclient/db_api_header.h"

#include <errno.h>

#include "common/trace.h"
#include "dbclient/pipe_client.h"
#include "dbclient/wire.h"
#include "platform/codepage.h"
#include "platform/process.h"
#include "platform/win_error.h"

void CDbApiHeaderContent::ReadFrom(CSerializer& in) {
  // Clear runs first so that a version 0 record, which stops after one number, leaves every other
  // field empty instead of holding values from an earlier read.
  Clear();
  m_dwVersion = in.ReadNumber();
  if (m_dwVersion == 0) return;
  m_dwProcessId = in.ReadNumber();
  m_dwThreadId = in.ReadNumber();
  m_strModulePath = in.ReadText();
  m_strExtra = in.ReadText();
}

bool CDbApiHeaderContent::WriteTo(CSerializer& out) {
  if (!out.WriteNumber(m_dwVersion)) return false;
  if (m_dwVersion == 0) return true;
  return out.WriteNumber(m_dwProcessId) && out.WriteNumber(m_dwThreadId) &&
         out.WriteText(m_strModulePath) && out.WriteText(m_strExtra);
}

void CDbApiHeaderContent::Clear() {
  m_dwVersion = 0;
  m_dwProcessId = 0;
  m_dwThreadId = 0;
  m_strModulePath.clear();
  m_strExtra.clear();
}

bool CDbApiHeader::FillInContent(CMsgSerializer& out, std::u16string_view extra) {
  CDbApiHeaderContent content;
  content.m_dwVersion = 1;
  content.m_dwProcessId = zel::platform::ProcessId();
  content.m_dwThreadId = zel::platform::ThreadId();
  // errno is zeroed so that the trace below reports a failure of ExecutablePath itself, not an
  // error left over from an earlier call.
  errno = 0;
  std::string path = zel::platform::ExecutablePath();
  if (path.empty()) {
    ZEL_TRACE(69, "%s - fail to get current module name with win32 error [%d]",
              "CDbApiHeader::FillInContent",
              static_cast<int>(zel::platform::WinErrorFromErrno(errno)));
  } else {
    zel::platform::ToWide(zel::platform::kCodePageAnsi, path, &content.m_strModulePath);
  }
  content.m_strExtra = extra;
  return out.Write(content);
}

bool SendDbApiHeader(CPipeClient& client, std::u16string_view extra) {
  CMsgSerializer stream;
  // Finish must run before GetUsedBytes is read. In file mode it rewrites the stream as the
  // opening items plus the file name, which changes its length.
  bool ok = CDbApiHeader::FillInContent(stream, extra) && stream.Finish();
  if (ok) {
    uint8_t magic[4], length[4];
    zel::dbclient::PutU32Le(magic, kDbApiHeaderMagic);
    zel::dbclient::PutU32Le(length, stream.GetUsedBytes());
    // The count is passed by pointer and is set again before each write, so a value left by one
    // call does not size the next.
    uint32_t count = 4;
    ok = client.Write(magic, &count);
    count = 4;
    ok = ok && client.Write(length, &count);
    count = stream.GetUsedBytes();
    ok = ok && client.Write(stream.GetData(), &count);
  }
  if (!ok) ZEL_TRACE(69, "%s - fail to send DB API header", "SendDbApiHeader");
  return ok;
}
