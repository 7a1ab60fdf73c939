#include "support/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/blocking_pool.h"
#include "support/strand.h"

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

// Each job that blocks gets a thread of its own up to the bound; the next
// waits for one to come free. Threads that retire when idle are replaced.
TEST(RuntimeConcurrency, BlockingPoolGrowsToItsBoundAndStartsAgainAfterRetiring) {
  std::mutex mu;
  std::condition_variable cv;
  int arrived = 0, finished = 0;
  bool open = false;
  auto wait_for = [&](auto ready) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(10), ready);
  };
  auto held_job = [&] {
    std::unique_lock lock(mu);
    ++arrived;
    cv.notify_all();
    cv.wait(lock, [&] { return open; });
    ++finished;
    cv.notify_all();
  };
  BlockingPool pool("test-blocking", 3, std::chrono::milliseconds(1));
  for (int i = 0; i < 4; ++i) pool.submit(held_job);
  // Three run at once, each on its own thread, though none has finished.
  ASSERT_TRUE(wait_for([&] { return arrived >= 3; }));
  {
    std::lock_guard lock(mu);
    // The fourth cannot have started: every thread the bound allows is held.
    EXPECT_EQ(arrived, 3);
    open = true;
    cv.notify_all();
  }
  ASSERT_TRUE(wait_for([&] { return finished == 4; }));
  // Long past the keep-alive every thread has ended; new jobs start new ones.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (int i = 0; i < 2; ++i) pool.submit(held_job);
  EXPECT_TRUE(wait_for([&] { return finished == 6; }));
  // A job that throws ends alone.
  pool.submit([] { throw std::runtime_error("job failed"); });
  pool.submit(held_job);
  EXPECT_TRUE(wait_for([&] { return finished == 7; }));
}

// The serial lane: several posting threads, tasks that post more tasks and
// tasks that throw. Never two tasks at once, each poster's tasks in its own
// order, every task run exactly once, whether the drainer is watching (posts
// in quick succession) or the lane has to start again after a pause.
TEST(RuntimeConcurrency, SerialLaneRunsOneTaskAtATimeInPostOrder) {
  constexpr int kPosters = 4, kPerPoster = 3000;
  ThreadPool pool("test-lane", 4);
  Strand lane(pool);
  std::atomic<int> running{0}, overlaps{0}, ran{0}, follow_ups{0};
  std::vector<int> last(kPosters, -1);  // touched by lane tasks only
  std::atomic<int> out_of_order{0};
  auto post = [&](int poster, int seq) {
    lane.post([&, poster, seq] {
      if (running.fetch_add(1) != 0) overlaps.fetch_add(1);
      if (last[poster] != seq - 1) out_of_order.fetch_add(1);
      last[poster] = seq;
      if (seq % 100 == 0) lane.post([&] { follow_ups.fetch_add(1); });
      running.fetch_sub(1);
      ran.fetch_add(1);
      if (seq % 250 == 0) throw std::runtime_error("task failed");
    });
  };
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&, p] {
      for (int i = 0; i < kPerPoster; ++i) {
        post(p, i);
        // Now and then a pause longer than the drainer's watch.
        if (i % 500 == 499) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  for (auto& t : posters) t.join();
  const int expected_follow_ups = kPosters * (kPerPoster / 100);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((ran.load() < kPosters * kPerPoster || follow_ups.load() < expected_follow_ups) &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // One task at a time, each posted just after the last has answered: the
  // watching drainer's path.
  for (int i = 0; i < 1000; ++i) {
    std::promise<void> done;
    auto f = done.get_future();
    lane.post([&] { done.set_value(); });
    ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  }
  pool.join();
  EXPECT_EQ(ran.load(), kPosters * kPerPoster);
  EXPECT_EQ(follow_ups.load(), expected_follow_ups);
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(out_of_order.load(), 0);
}

// What a task holds is released as soon as it has run, before the next task
// starts: a replaced database connection, for one, closes at once.
TEST(RuntimeConcurrency, SerialLaneReleasesATasksCapturesWhenItHasRun) {
  ThreadPool pool("test-lane", 2);
  Strand lane(pool);
  auto held = std::make_shared<int>(7);
  std::weak_ptr<int> watch = held;
  std::promise<bool> released;
  lane.post([held = std::move(held)] { EXPECT_EQ(*held, 7); });
  lane.post([&] { released.set_value(watch.expired()); });
  auto f = released.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(f.get());
  pool.join();
}

}  // namespace
}  // namespace vorn
