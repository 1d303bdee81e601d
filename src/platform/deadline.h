// A point in time on the monotonic clock that a wait must not pass, or
// none. Cheap to copy; thread-safe as a value.
#pragma once

#include <chrono>
#include <climits>
#include <cstdint>

namespace zel::platform {

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  static Deadline Never() { return Deadline(); }
  static Deadline AfterMs(uint64_t ms) {
    return Deadline(Clock::now() + std::chrono::milliseconds(ms));
  }
  static Deadline AfterSeconds(uint32_t seconds) {
    return AfterMs(static_cast<uint64_t>(seconds) * 1000);
  }

  bool never() const { return never_; }
  bool expired() const { return !never_ && Clock::now() >= at_; }
  // The time left for poll(): -1 without a deadline, else the milliseconds
  // left rounded up (0 once passed), at most INT_MAX.
  int PollTimeoutMs() const {
    if (never_) return -1;
    auto left = at_ - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
  }

 private:
  Deadline() = default;
  explicit Deadline(Clock::time_point at) : never_(false), at_(at) {}
  bool never_ = true;
  Clock::time_point at_{};
};

}  // namespace zel::platform
