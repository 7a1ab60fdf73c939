// Creating folders with the system's own error numbers, on the real file
// system (under Wine for the Windows program).
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/create_folders.h"
#include "platform/os.h"
#include "platform/os_error.h"
#include "support/files.h"
#include "support/start_line.h"

namespace vorn::platform {
namespace {

namespace fs = std::filesystem;

TEST(CreateFolders, MakesEveryMissingFolderAndAcceptsExistingOnes) {
  testing::TempDir tmp;
  const fs::path deep = tmp.path() / "a" / "b" / "c";
  auto made = create_folders(deep);
  ASSERT_TRUE(made) << os_error_text(made.error());
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_TRUE(create_folders(deep));
  EXPECT_TRUE(create_folders(tmp.path()));
  EXPECT_TRUE(create_folders(tmp.path().root_path()));
}

TEST(CreateFolders, CallersRacingForTheSameFoldersAllSucceed) {
  testing::TempDir tmp;
  const fs::path deep = tmp.path() / "x" / "y" / "z" / "w";
  constexpr int kCallers = 8;
  testing::StartLine start(kCallers);
  std::vector<int> errors(kCallers, 0);
  {
    std::vector<std::jthread> callers;
    for (int i = 0; i < kCallers; ++i) {
      callers.emplace_back([&, i] {
        start.arrive_and_wait();
        if (auto made = create_folders(deep); !made) errors[i] = made.error();
      });
    }
  }
  EXPECT_EQ(errors, std::vector<int>(kCallers, 0));
  EXPECT_TRUE(fs::is_directory(deep));
}

// A file where a folder should be, or where one of its parents should be: on
// Windows the number that creating the file's name as a folder gives
// (ERROR_ALREADY_EXISTS), never the C library's numbers; on Linux what mkdir
// answers, EEXIST for a file at the folder's own name and ENOTDIR below one.
TEST(CreateFolders, AFileInTheWayIsTheSystemsError) {
  testing::TempDir tmp;
  std::ofstream(tmp.path() / "file") << "x";
  const std::pair<fs::path, int> cases[] = {
      {tmp.path() / "file", kWindows ? 183 : EEXIST},
      {tmp.path() / "file" / "below", kWindows ? 183 : ENOTDIR},
      {tmp.path() / "file" / "a" / "b", kWindows ? 183 : ENOTDIR},
  };
  for (const auto& [folder, expected] : cases) {
    auto made = create_folders(folder);
    ASSERT_FALSE(made) << folder;
    EXPECT_EQ(made.error(), expected) << folder << ": " << os_error_text(made.error());
  }
  EXPECT_TRUE(fs::is_regular_file(tmp.path() / "file"));
}

}  // namespace
}  // namespace vorn::platform
