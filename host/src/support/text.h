// Unicode text rules shared by the services: trimming, code point counts,
// control characters and percent decoding. Decoding and encoding UTF-8 is
// support/utf8.h's.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "support/utf8.h"

namespace vorn::text {

// True for the code points of the Unicode White_Space property.
bool is_white_space(char32_t c);

// True for U+0000..U+001F and U+007F..U+009F.
constexpr bool is_control(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

// Removes White_Space code points from both ends. The input must be valid UTF-8;
// the result is a view into it.
std::string_view trim(std::string_view utf8);

// Number of code points in valid UTF-8.
std::size_t code_points(std::string_view utf8);

// Calls f(code_point) for each code point of valid UTF-8; stops early and
// returns false when f returns false.
template <class F>
bool for_each_code_point(std::string_view utf8, F&& f);

// The value of a hexadecimal digit (either case), or -1.
constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Replaces each "%" followed by two hexadecimal digits with the byte they
// give; any other "%" stays as it is. The result is bytes, not checked UTF-8.
std::string percent_decode(std::string_view s);

// True when the two texts are equal once ASCII letters are folded to one
// case; other bytes compare as they are.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

template <class F>
bool for_each_code_point(std::string_view s, F&& f) {
  for (std::size_t i = 0; i < s.size();) {
    if (!f(utf8::decode(s, i))) return false;
  }
  return true;
}

}  // namespace vorn::text
