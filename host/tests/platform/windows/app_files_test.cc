// Settings-file reads, replacements and removals on Windows: concurrent users
// of one file all succeed, as they do on POSIX systems, and a failure leaves
// the file as it was with nothing beside it.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/app_files.h"
#include "support/files.h"

namespace vorn::platform {
namespace {

AppFiles& files = disk_app_files();

TEST(WindowsAppFiles, WriteReadRemove) {
  testing::TempDir tmp;
  const auto path = tmp.path() / "smtp-config.json";
  auto missing = files.read_whole(path);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
  EXPECT_TRUE(files.remove_file(path));

  ASSERT_TRUE(files.replace_whole(path, "{\n  \"host\": \"a\"\n}"));
  ASSERT_TRUE(files.replace_whole(path, "{}"));
  auto read = files.read_whole(path);
  ASSERT_TRUE(read && read->has_value());
  EXPECT_EQ(**read, "{}");
  ASSERT_TRUE(files.remove_file(path));
  EXPECT_FALSE(std::filesystem::exists(path));
  // Nothing is left behind in the folder by the replacements or the removal.
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

TEST(WindowsAppFiles, AFolderInTheWayIsAnOsErrorAndLeavesNoTemporary) {
  testing::TempDir tmp;
  const auto folder = tmp.path() / "smtp-config.json";
  std::filesystem::create_directory(folder);
  auto written = files.replace_whole(folder, "x");
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().ends_with(" (os error 5)")) << written.error();
  EXPECT_EQ(testing::names_in(tmp.path()), std::set<std::string>{"smtp-config.json"});
}

// A file that cannot be deleted (read-only) stays under its own name when its
// removal fails, and nothing is left aside in the folder. (It was renamed
// away before the deletion failed, and stayed under that name, so the
// settings read as not configured.)
TEST(WindowsAppFiles, FailedRemovalLeavesTheFileWhereItWas) {
  testing::TempDir tmp;
  const auto path = tmp.path() / "smtp-config.json";
  testing::write_file(path, "{}");
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
  auto removed = files.remove_file(path);
  ASSERT_FALSE(removed);
  EXPECT_TRUE(removed.error().ends_with(" (os error 5)")) << removed.error();
  auto read = files.read_whole(path);
  ASSERT_TRUE(read && read->has_value());
  EXPECT_EQ(**read, "{}");
  EXPECT_EQ(testing::names_in(tmp.path()), std::set<std::string>{"smtp-config.json"});

  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL));
  ASSERT_TRUE(files.remove_file(path));
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

// Writers, readers and removers on one file at once: every call succeeds,
// whoever holds the file open. (A plain _wfopen shares no deletion, and a
// plain deletion leaves the name blocked while a reader holds the file, so
// this failed with errors 32 and 5.)
TEST(WindowsAppFiles, ConcurrentUsersAllSucceed) {
  testing::TempDir tmp;
  const auto path = tmp.path() / "smtp-config.json";
  const std::string content(4096, 'x');
  std::atomic<int> failures{0};
  std::string first_failure;
  std::atomic_flag noted = ATOMIC_FLAG_INIT;
  auto note = [&](const std::string& what) {
    if (!noted.test_and_set()) first_failure = what;
    ++failures;
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 150; ++i) {
        switch ((t + i) % 3) {
          case 0:
            if (auto r = files.replace_whole(path, content); !r) note("write: " + r.error());
            break;
          case 1:
            if (auto r = files.read_whole(path); !r) note("read: " + r.error());
            break;
          default:
            if (auto r = files.remove_file(path); !r) note("remove: " + r.error());
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0) << first_failure;
  (void)files.remove_file(path);
  std::string left;
  for (const auto& e : std::filesystem::directory_iterator(tmp.path())) left += e.path().filename().string() + " ";
  EXPECT_EQ(left, "");
}

}  // namespace
}  // namespace vorn::platform
