// Bookkeeping of the C&C alert workers, so that unloading the library does
// not pull code from under a running worker: every worker registers before
// its thread starts and leaves as its last act, and the library's unload
// waits, bounded, until none is left. Thread-safe; never throws.
#pragma once

#include <chrono>

namespace zel::ccca {

void CCCAWorkerStarted();
void CCCAWorkerEnded();
// Waits until no worker runs or `timeout` passes; true when none runs.
bool WaitForCCCAWorkers(std::chrono::milliseconds timeout);

// Called by the library's unload: waits up to 30 s (a server stop makes
// gathering workers end sooner), tracing when workers are left running.
void DrainCCCAWorkers();

}  // namespace zel::ccca
