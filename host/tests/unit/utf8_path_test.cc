// A name joined to a folder stays inside it, whatever the name holds.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "platform/os.h"
#include "support/utf8_path.h"

namespace vorn::text {
namespace {

TEST(PathInFolder, TheNameIsOneEntryOfTheFolder) {
  struct Case {
    std::string folder, name, joined;
  };
  // A character and a colon is a drive to std::filesystem on Windows; a
  // drive prefix is never joined in practice (the names are checked first),
  // but it would stay inside the folder too.
  const Case windows[] = {
      {"C:\\data\\app", "1:x", "C:\\data\\app\\1:x"},
      {"C:\\data\\app\\", "\xC3\xA9:x.db", "C:\\data\\app\\\xC3\xA9:x.db"},
      {"C:\\", "::x", "C:\\::x"},
      {"\\\\server\\share\\app", "_:x.db", "\\\\server\\share\\app\\_:x.db"},
      {"C:\\data", "D:x", "C:\\data\\D:x"},
      {"C:", "x.db", "C:x.db"},
      {"", "1:x", ".\\1:x"},
  };
  const Case posix[] = {
      {"/data/app", "1:x", "/data/app/1:x"},
      {"/data/app/", "\xC3\xA9:x.db", "/data/app/\xC3\xA9:x.db"},
      {"/", "::x", "/::x"},
      {"data", "C:x", "data/C:x"},
      {"", "1:x", "./1:x"},
  };
  for (const Case& c : platform::kWindows ? std::span<const Case>(windows) : std::span<const Case>(posix)) {
    const std::filesystem::path joined = path_in_folder(path_from_utf8(c.folder), path_from_utf8(c.name));
    EXPECT_EQ(path_utf8(joined), c.joined) << c.folder << " " << c.name;
    EXPECT_EQ(path_utf8(joined.filename()), c.name) << c.folder << " " << c.name;
  }
}

}  // namespace
}  // namespace vorn::text
