// The UTF-8 codec: decoding with one U+FFFD per maximal subpart, encoding,
// validation and repair.
#include <gtest/gtest.h>

#include <string>
#include <cstdint>

#include "support/utf8.h"

namespace vorn::utf8 {
namespace {

std::u32string decode_all(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t before = i;
    out.push_back(decode(s, i));
    if (i <= before || i > s.size()) {
      ADD_FAILURE() << "decode moved from " << before << " to " << i;
      break;
    }
  }
  return out;
}

std::string encode_all(std::u32string_view code_points) {
  std::string out;
  for (char32_t c : code_points) append(out, c);
  return out;
}

TEST(Utf8, DecodesOneReplacementPerMaximalSubpart) {
  const struct {
    std::string_view in;
    std::u32string code_points;
  } cases[] = {
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"a\u00E9\u20AC\U0001F600"},
      {std::string_view("\0", 1), std::u32string(1, U'\0')},
      // Unicode's own example of maximal subparts: a truncated four-byte
      // sequence, a truncated three-byte one, a lone lead, lone trails.
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", U"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
      {"\xC0\xAF", U"\uFFFD\uFFFD"},              // an overlong form: C0 and C1 never start one
      {"\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},    // overlong three bytes: E0 wants A0..BF next
      {"\xF0\x8F\xBF\xBF", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},    // an encoded surrogate: ED wants 80..9F next
      {"\xED\x9F\xBF", U"\uD7FF"},
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
      {"\xF5\x80", U"\uFFFD\uFFFD"},
      {"\xFF", U"\uFFFD"},
      {"\xE2\x82", U"\uFFFD"},                    // cut short at the end: one replacement
      {"\xF0\x9F\x98", U"\uFFFD"},
      {"\xE2\x82" "a", U"\uFFFDa"},               // cut short by an ASCII byte, which is kept
      {"\xC3\xC3\xA9", U"\uFFFD\u00E9"},          // a lead ends the subpart before it
  };
  for (const auto& c : cases) {
    const std::string in(c.in);
    EXPECT_EQ(decode_all(in), c.code_points) << ::testing::PrintToString(in);
    // Repair writes exactly what decoding gives, and valid input alone
    // comes through untouched.
    EXPECT_EQ(repair(in), encode_all(c.code_points)) << ::testing::PrintToString(in);
    EXPECT_EQ(is_valid(in), c.code_points.find(kReplacement) == std::u32string::npos) << ::testing::PrintToString(in);
  }
}

TEST(Utf8, EncodesEveryLengthAndDecodesItBack) {
  for (char32_t c : {0x00u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFDu, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
    char bytes[4];
    const std::string_view s(bytes, static_cast<std::size_t>(encode(bytes, c) - bytes));
    EXPECT_EQ(s.size(), encoded_length(c)) << std::hex << static_cast<std::uint32_t>(c);
    EXPECT_TRUE(is_valid(s)) << std::hex << static_cast<std::uint32_t>(c);
    EXPECT_EQ(sequence_at(s, 0), static_cast<int>(s.size())) << std::hex << static_cast<std::uint32_t>(c);
    std::size_t i = 0;
    EXPECT_EQ(decode(s, i), c) << std::hex << static_cast<std::uint32_t>(c);
    EXPECT_EQ(i, s.size()) << std::hex << static_cast<std::uint32_t>(c);
  }
  EXPECT_EQ(encode_all(U"\u00E9\U0001F4C4"), "\xC3\xA9\xF0\x9F\x93\x84");
}

TEST(Utf8, ValidatesAndRepairsAcrossAsciiWords) {
  // Long runs of ASCII are skipped a word at a time; a fault just after a
  // run, or a sequence split across a word's edge, is still seen.
  const std::string run(8, 'a');
  EXPECT_TRUE(is_valid(run + run + "b"));
  EXPECT_TRUE(is_valid(std::string(7, 'a') + "\xF0\x9F\x98\x80" + run));
  EXPECT_FALSE(is_valid(run + "\xFF"));
  EXPECT_FALSE(is_valid(run + run + "\xE2\x82"));
  EXPECT_FALSE(is_valid(std::string(6, 'a') + "\xC3" + run));
  EXPECT_FALSE(is_valid(run + std::string(1, '\x80') + run));
  EXPECT_EQ(repair(run + "\xFF" + run), run + "\xEF\xBF\xBD" + run);
  EXPECT_EQ(repair(std::string(7, 'a') + "\xE2\x82" + run), std::string(7, 'a') + "\xEF\xBF\xBD" + run);
  EXPECT_EQ(repair(run + run), run + run);
}

}  // namespace
}  // namespace vorn::utf8
