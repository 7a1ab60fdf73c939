#include "support/strand.h"

#include <chrono>
#include <thread>

#include "support/runtime.h"

namespace vorn {

Strand::~Strand() {
  // Tasks left behind (none, once the pool has joined) are dropped unrun.
  for (Node* node = head_; node != nullptr;) {
    Node* next = node->next.load(std::memory_order_acquire);
    if (node != &stub_) delete node;
    node = next;
  }
}

void Strand::append(Node* node) {
  // The exchange orders the posts; the poster then links its node behind the
  // one it displaced. Between the two the list is broken at that point, so
  // the drainer may have to wait a moment in take().
  Node* prev = tail_.exchange(node, std::memory_order_acq_rel);
  prev->next.store(node, std::memory_order_release);
  // Counted after linking, so a drainer that sees the count finds the node
  // (or one posted before it) linked or about to be.
  if (unfinished_.fetch_add(1, std::memory_order_acq_rel) == 0) pool_.submit([this] { drain(); });
}

Strand::Node* Strand::take() {
  Node* next;
  for (unsigned spins = 1; (next = head_->next.load(std::memory_order_acquire)) == nullptr; ++spins) {
    // A poster between its exchange and its link; if it was preempted there,
    // give its thread the processor.
    if (spins % 64 == 0) {
      std::this_thread::yield();
    } else {
      pause_hint();
    }
  }
  return next;
}

void Strand::drain() {
  for (;;) {
    Node* done = head_;
    Node* task = take();
    head_ = task;
    try {
      task->run();
    } catch (...) {
      // The task owns its reply; an escaping exception ends that task only.
    }
    // The node before is no longer linked to: freed once the task has
    // answered, not on the way to it.
    if (done != &stub_) delete done;
    // This task is finished; when it was the last one, watch for a moment
    // before giving the lane up.
    if (unfinished_.load(std::memory_order_acquire) == 1) watch_for_more();
    if (unfinished_.fetch_sub(1, std::memory_order_acq_rel) == 1) return;
  }
}

void Strand::watch_for_more() {
  // The caller of the lane's tasks often sends the next one as soon as it has
  // the last reply: a short look saves both the hand-back of the drain to the
  // pool and the wake-up of a sleeping thread for the next post.
  constexpr auto kWatch = std::chrono::microseconds(100);
  const auto until = std::chrono::steady_clock::now() + kWatch;
  for (unsigned spins = 1; unfinished_.load(std::memory_order_acquire) <= 1; ++spins) {
    pause_hint();
    if (spins % 32 == 0 && std::chrono::steady_clock::now() >= until) return;
  }
}

}  // namespace vorn
