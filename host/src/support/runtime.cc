#include "support/runtime.h"

#include <pthread.h>

namespace vorn {

ThreadPool::ThreadPool(std::string name, std::size_t threads) : name_(std::move(name)), size_(threads ? threads : 1) {}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void ThreadPool::submit(std::move_only_function<void()> job) {
  {
    std::lock_guard lock(mu_);
    jobs_.push_back(std::move(job));
    if (threads_.empty()) {
      for (std::size_t i = 0; i < size_; ++i) {
        threads_.emplace_back([this] { loop(); });
        pthread_setname_np(threads_.back().native_handle(), name_.substr(0, 15).c_str());
      }
    }
  }
  cv_.notify_one();
}

void ThreadPool::loop() {
  for (;;) {
    std::move_only_function<void()> job;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    try {
      job();
    } catch (...) {
      // A job owns its own reply; an escaping exception only ends that job.
    }
  }
}

std::string describe_task_failure(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return std::string("task panicked: ") + ex.what();
  } catch (...) {
    return "task panicked";
  }
}

TaskRuntime::TaskRuntime(std::size_t workers, std::size_t blocking)
    : workers_("vorn-worker", workers ? workers : std::max(2u, std::thread::hardware_concurrency())),
      blocking_("vorn-blocking", blocking) {}

}  // namespace vorn
