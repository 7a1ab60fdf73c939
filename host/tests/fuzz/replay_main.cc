// Replays a harness's corpus without a fuzzing engine: every file named on
// the command line, or found in a folder named there, goes through the
// harness once. A crash or broken invariant aborts the run; an empty corpus
// fails it, so that a missing folder cannot pass unnoticed.
//
//   NAME_fuzz [--timeout=SECONDS] FILE-OR-FOLDER...
//
// With a time-out, an input that runs longer than that aborts the run and is
// named: a harness whose cost an input can drive up (a reader that re-reads
// what it has seen) fails here as it would under the fuzzer's own time-out.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fuzz_support.h"

namespace {

// Watches one input at a time from a thread of its own and aborts the
// process when an input outlasts the limit.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit) : limit_(limit), thread_([this] { watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  void start(std::string name) {
    {
      std::lock_guard lock(mutex_);
      current_ = std::move(name);
      deadline_ = std::chrono::steady_clock::now() + limit_;
    }
    changed_.notify_all();
  }
  void finish() {
    std::lock_guard lock(mutex_);
    current_.reset();
  }

 private:
  void watch() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      if (!current_) {
        changed_.wait(lock);
        continue;
      }
      if (changed_.wait_until(lock, deadline_) == std::cv_status::timeout && current_ &&
          std::chrono::steady_clock::now() >= deadline_) {
        std::fprintf(stderr, "input ran longer than %llds: %s\n", static_cast<long long>(limit_.count()),
                     current_->c_str());
        std::fflush(stderr);
        std::abort();
      }
    }
  }

  const std::chrono::seconds limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::string> current_;
  std::chrono::steady_clock::time_point deadline_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::vector<fs::path> inputs;
  std::optional<Watchdog> watchdog;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (flag.starts_with("--timeout=")) {
      const long seconds = std::strtol(argv[i] + flag.find('=') + 1, nullptr, 10);
      if (seconds <= 0) {
        std::fprintf(stderr, "bad time-out: %s\n", argv[i]);
        return 2;
      }
      watchdog.emplace(std::chrono::seconds(seconds));
      continue;
    }
    const fs::path arg = argv[i];
    if (fs::is_directory(arg)) {
      for (const auto& entry : fs::recursive_directory_iterator(arg)) {
        if (entry.is_regular_file()) inputs.push_back(entry.path());
      }
    } else {
      inputs.push_back(arg);
    }
  }
  std::sort(inputs.begin(), inputs.end());
  if (inputs.empty()) {
    std::fprintf(stderr, "no inputs to replay\n");
    return 1;
  }
  for (const auto& path : inputs) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      return 1;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (watchdog) watchdog->start(path.string());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (watchdog) watchdog->finish();
  }
  std::printf("replayed %zu inputs\n", inputs.size());
  return 0;
}
