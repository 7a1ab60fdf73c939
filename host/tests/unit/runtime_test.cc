#include "support/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace vorn {
namespace {

// Jobs that follow one another closely are taken up by the thread watching
// the queue, bursts by sleeping threads; none may be lost either way.
TEST(RuntimeConcurrency, EveryJobRunsWhetherAThreadWatchesOrSleeps) {
  ThreadPool pool("test-pool", 4);
  std::atomic<int> ran{0};
  // One after another, each waited for: the watching thread's path.
  for (int i = 0; i < 2000; ++i) {
    std::promise<void> done;
    auto f = done.get_future();
    pool.submit([&] {
      ran.fetch_add(1);
      done.set_value();
    });
    ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  }
  EXPECT_EQ(ran.load(), 2000);
  // After a pause longer than the watch: every thread is asleep.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Bursts from several submitting threads at once.
  std::vector<std::thread> submitters;
  std::atomic<int> burst{0};
  for (int t = 0; t < 4; ++t) {
    submitters.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) pool.submit([&] { burst.fetch_add(1); });
    });
  }
  for (auto& s : submitters) s.join();
  // Long jobs must not hold up the others: four at once, each waiting for all.
  std::atomic<int> arrived{0}, met{0};
  std::vector<std::future<void>> all;
  for (int i = 0; i < 4; ++i) {
    auto p = std::make_shared<std::promise<void>>();
    all.push_back(p->get_future());
    pool.submit([&arrived, &met, p] {
      arrived.fetch_add(1);
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (arrived.load() < 4 && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
      if (arrived.load() == 4) met.fetch_add(1);
      p->set_value();
    });
  }
  for (auto& f : all) ASSERT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(met.load(), 4);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (burst.load() < 8000 && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  EXPECT_EQ(burst.load(), 8000);
}

}  // namespace
}  // namespace vorn
