// A GSM modem simulator on a pseudo-terminal for pager tests. The slave
// side is linked as $ZEL_ROOT/dev/ttyS<port> (the simulator keeps its own
// slave descriptor open so that the master never reads EIO); a thread
// answers AT commands in SMS text mode: echo until ATE0, OK to every
// command, "> " after AT+CMGS, then +CMGS: <n> and OK after the text and
// Ctrl-Z (ESC cancels the text). Behaviour knobs make it refuse or stay
// silent. Make it, then call PagerNotify; read what it saw afterwards.
// Its accessors are thread-safe.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zel::test {

class ModemSim {
 public:
  enum class Mode {
    kNormal,        // every message is confirmed
    kErrorOnSend,   // the text is answered with "+CMS ERROR: 500"
    kErrorOnCmgs,   // AT+CMGS is answered with ERROR (no prompt)
    kSilentOnSend,  // the text is never answered (time-out)
    kSilent,        // nothing is ever answered
  };

  // `failFirst`: the first N texts get "+CMS ERROR: 500" before `mode` applies.
  ModemSim(int port, Mode mode = Mode::kNormal, int failFirst = 0);
  ~ModemSim();
  ModemSim(const ModemSim&) = delete;
  ModemSim& operator=(const ModemSim&) = delete;

  // Every command line received (without CR), and every text received
  // between the prompt and Ctrl-Z.
  std::vector<std::string> Commands() const;
  std::vector<std::string> Texts() const;
  const std::string& devicePath() const { return link_; }

 private:
  void Run();
  void Reply(const std::string& text);
  void HandleCommand(const std::string& line);
  void HandleText(const std::string& text);

  int master_ = -1, slave_ = -1;
  std::string link_;
  Mode mode_;
  int failFirst_;
  bool echo_ = true;
  bool inText_ = false;
  int sent_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::vector<std::string> commands_, texts_;
  std::thread thread_;
};

}  // namespace zel::test
