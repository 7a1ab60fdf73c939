#include "tools/replay_line.h"

#include <gtest/gtest.h>

#include "support/json_check.h"

namespace vorn::replay {
namespace {

std::string with_byte(std::string_view before, char byte, std::string_view after) {
  return std::string(before) + byte + std::string(after);
}

// The id is written back into every reply to its line as it stands, so it
// must be JSON as a whole: a raw control byte beside a value is no JSON, and
// such a line is malformed rather than echoed.
TEST(ReplayLine, IdHoldingARawControlByteMakesTheLineMalformed) {
  const std::pair<std::string_view, std::string_view> ids[] = {
      {"1", ""}, {"-2.5e3", ""}, {"true", ""}, {"null", ""}, {"\"a\"", ""},
      {"[1", "]"}, {"{\"k\":0", "}"}, {"[[\"x\"", ",2]]"}, {"", "7"},
  };
  for (const char byte : {'\x00', '\x01', '\x0B', '\x1A', '\x1F', '\x7F'}) {
    for (const auto& [before, after] : ids) {
      std::string text = with_byte(R"({"id":)" + std::string(before), byte, std::string(after) + R"(,"cmd":"app_info"})");
      auto line = read_line(text);
      EXPECT_FALSE(line) << "byte " << int(byte) << " in " << before << after << ": echoed " << line->id;
    }
  }
}

TEST(ReplayLine, IdIsKeptAsItsJsonText) {
  for (std::string_view id : {"1", "\"two\"", "[3, {\"x\": null}]", "-0.5e-7", "18446744073709551616", "null",
                              "\"tab\\t\\u0000\""}) {
    std::string text = R"({"cmd":"app_info", "id": )" + std::string(id) + " \t}\r";
    auto line = read_line(text);
    ASSERT_TRUE(line) << id << ": " << line.error();
    EXPECT_EQ(line->id, id);
    EXPECT_FALSE(json::check_text(line->id));
    EXPECT_EQ(line->call.name, "app_info");
  }
  std::string text = R"({"cmd":"app_info"})";
  auto line = read_line(text);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->id, "null");
}

}  // namespace
}  // namespace vorn::replay
