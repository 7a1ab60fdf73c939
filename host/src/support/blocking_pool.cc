#include "support/blocking_pool.h"

#include <system_error>
#include <thread>

#include "support/runtime.h"

namespace vorn {

BlockingPool::BlockingPool(std::string name, std::size_t max_threads, std::chrono::milliseconds keep_alive)
    : name_(std::move(name)), max_threads_(max_threads ? max_threads : 1), keep_alive_(keep_alive) {}

BlockingPool::~BlockingPool() {
  std::unique_lock lock(mu_);
  stopping_ = true;
  work_.notify_all();
  ended_.wait(lock, [this] { return threads_ == 0; });
}

void BlockingPool::submit(std::move_only_function<void()> job) {
  std::lock_guard lock(mu_);
  jobs_.push_back(std::move(job));
  // Each idle thread takes one queued job; only jobs beyond them need a
  // thread of their own.
  if (jobs_.size() <= idle_) {
    work_.notify_one();
    return;
  }
  if (threads_ >= max_threads_) return;
  try {
    // Detached: a thread that ends by itself after its keep-alive has no one
    // to join it. The destructor waits for the count instead.
    std::thread([this] { loop(); }).detach();
    ++threads_;
  } catch (const std::system_error&) {
    if (threads_ > 0) return;  // a running thread will come to the job
    jobs_.pop_back();
    throw;
  }
}

void BlockingPool::loop() {
  set_current_thread_name(name_);
  std::unique_lock lock(mu_);
  for (;;) {
    if (!jobs_.empty()) {
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      try {
        job();
      } catch (...) {
        // A job owns its own reply; an escaping exception only ends that job.
      }
      job = nullptr;  // whatever it holds is released outside the lock
      lock.lock();
      continue;
    }
    if (stopping_) break;
    ++idle_;
    const bool woken = work_.wait_for(lock, keep_alive_, [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (!woken) break;
  }
  --threads_;
  // Notified under the lock: once the destructor sees the count at zero, this
  // thread touches the pool no more.
  ended_.notify_all();
}

}  // namespace vorn
