// A reusable barrier for tests that start threads at the same moment, built
// on a mutex and a condition variable. std::barrier is not used: MinGW-w64's
// C++ library (GCC 12) waits on atomics through a shared pool of condition
// variables that can miss a wake-up, and every thread then waits forever.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace vorn::testing {

class StartLine {
 public:
  explicit StartLine(std::size_t threads) : threads_(threads) {}
  StartLine(const StartLine&) = delete;
  StartLine& operator=(const StartLine&) = delete;

  // Blocks until `threads` callers have arrived in this round, then lets
  // them all go; the line is then ready for the next round.
  void arrive_and_wait() {
    std::unique_lock lock(mu_);
    const std::size_t round = round_;
    if (++arrived_ == threads_) {
      arrived_ = 0;
      ++round_;
      all_here_.notify_all();
      return;
    }
    all_here_.wait(lock, [&] { return round_ != round; });
  }

 private:
  const std::size_t threads_;
  std::mutex mu_;
  std::condition_variable all_here_;
  std::size_t arrived_ = 0;  // guarded by mu_
  std::size_t round_ = 0;    // guarded by mu_
};

}  // namespace vorn::testing
