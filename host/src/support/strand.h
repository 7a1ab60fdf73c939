// A serial lane over a thread pool: tasks run one at a time, in the order
// they were posted, each on whichever pool thread is draining the lane.
#pragma once

#include <atomic>
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace vorn {

class ThreadPool;

// No task of the lane waits on a thread: a posted task sits in the lane's
// queue until the one pool job that drains the lane reaches it, so however
// many tasks queue up, at most one pool thread is busy with the lane.
//
// Posting takes no lock: the queue is a linked list that posters append to
// with one atomic exchange, and a count of unfinished tasks tells the poster
// whether a drainer is there. A post that finds the lane draining (a task
// still running, or the drainer watching briefly for more after its last
// task) only appends: the next task is taken up by the thread already there,
// without waking a sleeping one. Order is the order in which posts append.
//
// A task that throws ends alone; the lane goes on with the next. Thread-safe.
// The pool must outlive every post and drain.
class Strand {
 public:
  explicit Strand(ThreadPool& pool) : pool_(pool) {}
  // Every drain must have ended (the pool joined) before the lane goes.
  ~Strand();
  Strand(const Strand&) = delete;
  Strand& operator=(const Strand&) = delete;

  // Queues task() (a callable taking no arguments) behind every task posted
  // before it. The task and its queue link are one allocation.
  template <class F>
  void post(F&& task) {
    append(new Task<std::decay_t<F>>(std::forward<F>(task)));
  }

 private:
  // A link of the queue. After its task has run, a node stays as the head
  // (the drainer's place in the list) until the next task is taken.
  struct Node {
    virtual ~Node() = default;
    // Runs the task and then destroys it, whatever the task did, so that
    // what it holds is released at once, not when the node goes.
    virtual void run() {}
    std::atomic<Node*> next{nullptr};
  };
  template <class F>
  struct Task final : Node {
    explicit Task(F&& f) { new (&storage) F(std::move(f)); }
    explicit Task(const F& f) { new (&storage) F(f); }
    ~Task() override {
      if (live) std::launder(reinterpret_cast<F*>(&storage))->~F();
    }
    void run() override {
      F* fn = std::launder(reinterpret_cast<F*>(&storage));
      struct Release {
        Task* t;
        F* fn;
        ~Release() {
          t->live = false;
          fn->~F();
        }
      } release{this, fn};
      (*fn)();
    }
    alignas(F) unsigned char storage[sizeof(F)];
    bool live = true;
  };

  void append(Node* node);
  // The oldest task not yet run, once its poster has finished linking it.
  // Only the drainer calls this, and only when the count says a task is
  // there.
  Node* take();
  void drain();
  // Returns once another task is posted or the watch has run out.
  void watch_for_more();

  ThreadPool& pool_;
  // Tasks posted and not yet finished. The post that raises it from zero
  // starts the drain; the drain ends when its decrement brings it back to
  // zero. Apart from the queue's ends, so that posters and drainer do not
  // pull one cache line back and forth for unrelated reasons.
  alignas(64) std::atomic<long> unfinished_{0};
  // Posters' end: the newest node.
  alignas(64) std::atomic<Node*> tail_{&stub_};
  // Drainer's end: the node before the oldest task not yet run (the last
  // task run, or the stub before the first).
  alignas(64) Node* head_ = &stub_;
  // The first head, so that posters always have a node to link behind.
  Node stub_;
};

}  // namespace vorn
