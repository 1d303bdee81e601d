/*
 * Sends a short text message through an AT-command modem on a serial port. SendPage checks the
 * number, clamps the attempt count, encodes the message and opens /dev/ttyS<port> under a mutex
 * for that port. RunDialogue runs one attempt through Modem::Command, which writes a command and
 * reads answer lines until a final answer, a prompt or the deadline. Between attempts an Escape
 * and a short drain clear what the last attempt left. The result is 1 on success and 0 on any
 * failure.
 */
#include "pager.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

#include "diag.h"
#include "platform/root.h"
#include "serial_port.h"
#include "settings.h"
#include "sms_text.h"
#include "text.h"

namespace qx {
namespace {

constexpr int32_t kMaxAttempts = 10;
constexpr char kCtrlZ = '\x1A';
constexpr char kEscape = '\x1B';
constexpr int kSettleMs = 300;

enum class Reply { kOk, kError, kPrompt, kTimeout };

// What the dialogue waits for after a command.
enum class Await { kFinal, kPrompt, kSent };

// Holds the port and settings by reference, so it must not outlive them; buffer_ keeps bytes read
// but not yet taken as lines.
class Modem {
 public:
  Modem(SerialPort& port, const Settings& s) : port_(port), s_(s) {}

  // Sends `line` and waits for the answer.
  Reply Command(std::string_view line, Await await, int timeoutMs) {
    // One deadline covers the write and every read for this command.
    auto deadline = SerialPort::Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Bytes left over from the previous command are dropped here.
    buffer_.clear();
    if (!port_.WriteAll(line, deadline)) return Reply::kTimeout;
    bool sawCmgs = false;
    while (true) {
      // Complete lines first; a prompt has no line end.
      size_t eol;
      while ((eol = buffer_.find_first_of("\r\n")) != std::string::npos) {
        std::string got = buffer_.substr(0, eol);
        // Only one line-end byte is removed, so the LF of a CRLF then shows up as an empty line,
        // which is skipped.
        buffer_.erase(0, eol + 1);
        if (got.empty()) continue;
        if (got == "OK") {
          // For kSent, OK counts only after a +CMGS line; while awaiting a prompt, an OK is passed
          // over and reading goes on.
          if (await == Await::kFinal || (await == Await::kSent && sawCmgs)) return Reply::kOk;
          if (await == Await::kSent) return Reply::kError;  // OK without +CMGS
        } else if (got == "ERROR" || got.rfind("+CMS ERROR", 0) == 0 ||
                   got.rfind("+CME ERROR", 0) == 0) {
          Diag(s_, "pager: modem answered %.60s", got.c_str());
          return Reply::kError;
        } else if (got.rfind("+CMGS:", 0) == 0) {
          sawCmgs = true;
        }
      }
      // The prompt has no line end, so it is looked for only once every complete line has been
      // taken off the buffer.
      if (await == Await::kPrompt && buffer_.rfind("> ", 0) == 0) return Reply::kPrompt;
      if (!port_.ReadSome(&buffer_, deadline)) return Reply::kTimeout;
    }
  }

 private:
  SerialPort& port_;
  const Settings& s_;
  std::string buffer_;
};

bool RunDialogue(SerialPort& port, const Settings& s, std::string_view number,
                 const SmsText& sms) {
  Modem modem(port, s);
  int step = s.pagerStepTimeoutMs;
  const char* charset = sms.ucs2 ? "AT+CSCS=\"UCS2\"\r" : "AT+CSCS=\"IRA\"\r";
  const char* params = sms.ucs2 ? "AT+CSMP=17,167,0,8\r" : "AT+CSMP=17,167,0,0\r";
  // The order is needed: an attention check, echo off so that echoed commands are not read as
  // answers, then text mode, before the charset and parameters are set.
  for (const char* cmd : {"AT\r", "ATE0\r", "AT+CMGF=1\r"}) {
    if (modem.Command(cmd, Await::kFinal, step) != Reply::kOk) return false;
  }
  if (modem.Command(charset, Await::kFinal, step) != Reply::kOk) return false;
  if (modem.Command(params, Await::kFinal, step) != Reply::kOk) return false;
  // With the UCS2 character set every string argument is UCS-2 hex too.
  std::u16string wideNumber(number.begin(), number.end());
  std::string target = sms.ucs2 ? Ucs2Hex(wideNumber) : std::string(number);
  if (modem.Command("AT+CMGS=\"" + target + "\"\r", Await::kPrompt, step) != Reply::kPrompt)
    return false;
  // Ctrl-Z ends the message text; this step waits with the longer send timeout for +CMGS and OK.
  return modem.Command(sms.payload + kCtrlZ, Await::kSent, s.pagerSendTimeoutMs) == Reply::kOk;
}

std::mutex& PortLock(uint16_t port) {
  // The mutex and map are allocated once and never freed. A map keeps its elements in place, so a
  // returned mutex stays valid while other ports are added.
  static std::mutex* guard = new std::mutex;
  static auto* locks = new std::map<uint16_t, std::mutex>;
  std::lock_guard<std::mutex> lock(*guard);
  return (*locks)[port];
}

}  // namespace

int SendPage(std::string_view number, std::string_view message, int32_t attempts,
             uint16_t port) {
  std::shared_ptr<const Settings> settings = CurrentSettings();
  const Settings& s = *settings;
  if (!IsValidPagerNumber(number)) {
    Diag(s, "pager: number refused (digits and a leading '+' only)");
    return 0;
  }
  // For example, 0 becomes 1 and 25 becomes kMaxAttempts (10).
  attempts = attempts < 1 ? 1 : attempts > kMaxAttempts ? kMaxAttempts : attempts;
  SmsText sms = EncodeSms(AnsiToUtf16(message));
  std::string path = zel::platform::RootedPath("/dev/ttyS" + std::to_string(port));

  // Held across the open, every attempt and the close, so two pages on the same port never
  // interleave; different ports proceed in parallel.
  std::lock_guard<std::mutex> lock(PortLock(port));
  SerialPort serial;
  if (!serial.Open(path)) {
    Diag(s, "pager: cannot open %s", path.c_str());
    return 0;
  }
  for (int32_t attempt = 1; attempt <= attempts; ++attempt) {
    if (attempt > 1) {
      // Leave a text prompt the modem may still be in, and forget old answers.
      // Late answers to the failed attempt are read and dropped for a
      // moment so that they are not taken for answers to the next one.
      auto settle = SerialPort::Clock::now() +
                    std::chrono::milliseconds(std::min(s.pagerStepTimeoutMs, kSettleMs));
      // The Escape leaves a text prompt the modem may still be waiting in; the settle time is the
      // smaller of the step timeout and 300 ms.
      serial.WriteAll(std::string_view(&kEscape, 1), settle);
      std::string stale;
      while (serial.ReadSome(&stale, settle)) stale.clear();
      // Input still pending after the drain is thrown away as well.
      serial.DiscardInput();
    }
    // Returns at the first attempt that completes; later attempts are not made.
    if (RunDialogue(serial, s, number, sms)) return 1;
    Diag(s, "pager: attempt %d of %d failed", int(attempt), int(attempts));
  }
  return 0;
}

}  // namespace qx
