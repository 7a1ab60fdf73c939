#include "support/fatal.h"

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <string>
#include <thread>

namespace vorn {
namespace {

TEST(Fatal, GuardedBodyThatReturnsGivesItsValue) {
  int runs = 0;
  EXPECT_EQ(guard_callback([&] { return ++runs * 7; }), 7);
  guard_callback([&] { ++runs; });
  EXPECT_EQ(runs, 2);
}

// Whatever leaves a guarded body ends the process with 101 and the error's
// message alone on standard error.
TEST(FatalDeathTest, ThrowingBodyEndsWith101AndItsMessage) {
  EXPECT_EXIT(guard_callback([] { throw std::runtime_error("the event failed"); }), testing::ExitedWithCode(101),
              "^the event failed\n$");
  EXPECT_EXIT(guard_callback([]() -> int { throw 7; }), testing::ExitedWithCode(101), "^unknown error\n$");
}

TEST(FatalDeathTest, TerminateEndsWith101AndTheErrorInFlight) {
  EXPECT_EXIT(
      {
        end_fatally_on_terminate();
        std::thread([] { throw std::logic_error("a worker failed"); }).join();
      },
      testing::ExitedWithCode(101), "^a worker failed\n$");
  EXPECT_EXIT(
      {
        end_fatally_on_terminate();
        std::terminate();
      },
      testing::ExitedWithCode(101), "^the program was ended without an error in flight\n$");
}

}  // namespace
}  // namespace vorn
