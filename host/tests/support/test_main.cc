// The entry point of the test programs. The process starts as the host's
// does, so that a test of a write past a limit on file size sees the write
// fail instead of the whole program ending.
#include <gtest/gtest.h>

#include "platform/file_size_limit.h"

int main(int argc, char** argv) {
  vorn::platform::fail_writes_past_file_size_limit();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
