// Synthetic detections for demos, tests and benchmarks
// (`zelctl db seed`). The same options give the same rows, on any run and
// any machine: the generator is a fixed xorshift sequence, not the
// standard library's distributions. Pure functions.
#pragma once

#include <cstdint>
#include <functional>

#include "store/detection_db.h"
#include "store/log_kinds.h"

namespace zel::dbsvc {

struct SeedOptions {
  uint64_t count = 1000;      // rows to make
  uint32_t computers = 50;    // distinct computer names "PC-0001" ...
  int64_t start = 1700000000; // first possible log time
  int64_t span = 86400;       // log times lie in [start, start + span)
  uint64_t seed = 1;
};

// Calls `sink` with each row in turn; stops early when it returns false.
// False when stopped.
bool MakeSeedRows(const LogSpec& spec, const SeedOptions& options,
                  const std::function<bool(const LogRow&)>& sink);

}  // namespace zel::dbsvc
