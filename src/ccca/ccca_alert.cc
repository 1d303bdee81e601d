// The export that starts a C&C callback outbreak alert: the four arguments
// go to a worker thread in a heap block the worker owns, and the call
// returns at once. The thread is detached; the library's unload waits for
// running workers (ccca/ccca_workers.h).
#include <new>
#include <system_error>
#include <thread>

#include "ccca/ccca_worker.h"
#include "ccca/ccca_workers.h"
#include "common/trace.h"
#include "zelnotify.h"

namespace {

constexpr const char* kExport = "SendOutbreakAlertForCCCA";

void WorkerMain(CCCAAlertParams* block) {
  SendOutbreakAlertForCCCAThreadProc(block);
  zel::ccca::CCCAWorkerEnded();
}

}  // namespace

extern "C" ZEL_EXPORT void SendOutbreakAlertForCCCA(uint32_t channels, int64_t endTime,
                                                    uint32_t period, int64_t triggerLogTime) {
  ZEL_TRACE(68, "%s - >>", kExport);
  auto* block = new (std::nothrow) CCCAAlertParams{channels, endTime, period, triggerLogTime};
  if (block == nullptr) {
    ZEL_TRACE(68, "%s - << no memory", kExport);
    return;
  }
  zel::ccca::CCCAWorkerStarted();
  try {
    std::thread(WorkerMain, block).detach();
  } catch (const std::system_error& e) {
    delete block;
    zel::ccca::CCCAWorkerEnded();
    ZEL_TRACE(5, "%s - << no thread: %s", kExport, e.what());
    return;
  }
  ZEL_TRACE(68, "%s - <<", kExport);
}
