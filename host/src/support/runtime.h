// The task runtime: worker threads that run one detached task per command
// call, a serial lane on those workers for the database, a small pool of its
// own for page requests, and a pool for blocking work (printing, mail).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "support/blocking_pool.h"
#include "support/strand.h"

namespace vorn {

// Tells the processor that the caller is spinning on a memory location.
inline void pause_hint() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// A fixed set of threads taking jobs from one queue. Threads start on the
// first submission. A job that throws is caught and dropped; the thread lives
// on. Thread-safe. join() (also run by the destructor) finishes queued jobs,
// jobs those jobs submit included, then joins.
//
// A thread that runs out of work watches the queue for a short while before
// it sleeps, one thread at a time: a job that follows soon after the last one
// (the next call of a caller that waits for each reply) is taken up without
// the cost of waking a sleeping thread.
class ThreadPool {
 public:
  ThreadPool(std::string name, std::size_t threads);
  ~ThreadPool() { join(); }
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void submit(std::move_only_function<void()> job);
  void join();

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

// f()'s result, or the description of the exception that ended it.
template <class F>
auto catch_task_failure(F& f) -> std::expected<std::invoke_result_t<F&>, std::string> {
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
      f();
      return {};
    } else {
      return f();
    }
  } catch (...) {
    return std::unexpected(describe_task_failure(std::current_exception()));
  }
}

class TaskRuntime {
 public:
  // How many threads each part gets. Derived from the processor count, never
  // fixed to one machine: a two-core till gets two command workers and two
  // page workers.
  struct Sizes {
    std::size_t workers;           // command tasks, and the serial lane on them
    std::size_t page_workers;      // page-protocol requests only
    std::size_t blocking_threads;  // the most blocking jobs running at once

    static Sizes for_cores(unsigned cores);
  };

  // Sized for this machine's processors.
  TaskRuntime();
  explicit TaskRuntime(Sizes sizes);
  // `workers` command workers, page workers as for that many cores, and at
  // most `blocking_threads` blocking threads.
  TaskRuntime(std::size_t workers, std::size_t blocking_threads);
  // Finishes every task already started, then ends the threads.
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Starts a detached task on a worker thread. Nothing waits for it.
  void spawn(std::move_only_function<void()> task) { workers_.submit(std::move(task)); }

  // Starts a detached task on the serial lane: serial tasks run one at a
  // time, in the order spawned, on a worker thread; a task waiting its turn
  // holds no thread. The database commands run here.
  template <class F>
  void spawn_serial(F&& task) {
    serial_.post(std::forward<F>(task));
  }

  // Starts a detached page-protocol task on the page workers, which run
  // nothing else: a page request never queues behind commands.
  void spawn_page(std::move_only_function<void()> task) { pages_.submit(std::move(task)); }

  // Hands blocking work to the blocking pool and returns at once; the calling
  // thread does not wait. On a pool thread, work() runs and done() gets its
  // outcome: work's result, or, when work ended by an exception, the
  // runtime's description of it ("task panicked: ..."). The command answers
  // its call from done().
  template <class Work, class Done>
  void run_blocking(Work work, Done done) {
    blocking_.submit([work = std::move(work), done = std::move(done)]() mutable { done(catch_task_failure(work)); });
  }

 private:
  ThreadPool workers_;
  Strand serial_{workers_};
  ThreadPool pages_;
  BlockingPool blocking_;
};

}  // namespace vorn
