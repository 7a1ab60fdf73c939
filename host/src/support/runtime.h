// The task runtime: a pool of worker threads that run one detached task per
// command call, and a separate pool for blocking work (printing, mail).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <expected>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace vorn {

// A fixed set of threads taking jobs from one queue. Threads start on the
// first submission. A job that throws is caught and dropped; the thread lives
// on. Thread-safe. The destructor finishes queued jobs, then joins.
//
// A thread that runs out of work watches the queue for a short while before
// it sleeps, one thread at a time: a job that follows soon after the last one
// (the next call of a caller that waits for each reply) is taken up without
// the cost of waking a sleeping thread.
class ThreadPool {
 public:
  ThreadPool(std::string name, std::size_t threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void submit(std::move_only_function<void()> job);

 private:
  void loop();

  std::string name_;
  std::size_t size_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::move_only_function<void()>> jobs_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
  // Jobs in the queue, readable without the lock. Raised after a job is
  // queued, so for a moment it may lag behind the queue (even below zero).
  std::atomic<long> queued_{0};
  // True while one idle thread watches the queue.
  std::atomic<bool> watching_{false};
};

// Description of an exception that ended a task, as the failure texts quote it.
std::string describe_task_failure(std::exception_ptr e);

class TaskRuntime {
 public:
  TaskRuntime(std::size_t workers = 0, std::size_t blocking = 16);

  // Starts a detached task on a worker thread. Nothing waits for it.
  void spawn(std::move_only_function<void()> task) { workers_.submit(std::move(task)); }

  // Runs f on the blocking pool and waits for it on the calling thread. A task
  // that ends by an exception instead of a result yields the runtime's
  // description of it ("task panicked: ...").
  template <class F>
  auto run_blocking(F&& f) -> std::expected<std::invoke_result_t<F&>, std::string> {
    using R = std::invoke_result_t<F&>;
    std::promise<R> promise;
    auto future = promise.get_future();
    blocking_.submit([&f, &promise]() mutable {
      try {
        if constexpr (std::is_void_v<R>) {
          f();
          promise.set_value();
        } else {
          promise.set_value(f());
        }
      } catch (...) {
        promise.set_exception(std::current_exception());
      }
    });
    try {
      if constexpr (std::is_void_v<R>) {
        future.get();
        return {};
      } else {
        return future.get();
      }
    } catch (...) {
      return std::unexpected(describe_task_failure(std::current_exception()));
    }
  }

 private:
  ThreadPool workers_;
  ThreadPool blocking_;
};

}  // namespace vorn
