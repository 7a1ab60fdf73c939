#include "support/utf8.h"

#include <cstdint>
#include <cstring>

namespace vorn::utf8 {

namespace {

// The end of the run of ASCII that starts at s[i], found eight bytes at a
// time; it stops at most seven bytes before a non-ASCII byte or the end.
std::size_t skip_ascii_words(std::string_view s, std::size_t i) {
  while (i + 8 <= s.size()) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if ((word & 0x8080808080808080u) != 0) break;
    i += 8;
  }
  return i;
}

}  // namespace

char* encode(char* out, char32_t c) {
  auto put = [&](char32_t v) { *out++ = static_cast<char>(v); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | (c >> 18));
    put(0x80 | ((c >> 12) & 0x3F));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  }
  return out;
}

void append(std::string& out, char32_t c) {
  char bytes[4];
  out.append(bytes, encode(bytes, c));
}

bool is_valid(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    i = skip_ascii_words(s, i);
    if (i == s.size()) break;
    const int n = sequence_at(s, i);
    if (n < 0) return false;
    i += static_cast<std::size_t>(n);
  }
  return true;
}

std::string repair(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t run = skip_ascii_words(s, i);
    out.append(s.substr(i, run - i));
    i = run;
    if (i == s.size()) break;
    const int n = sequence_at(s, i);
    if (n > 0) {
      out.append(s.substr(i, static_cast<std::size_t>(n)));
      i += static_cast<std::size_t>(n);
    } else {
      out.append("\xEF\xBF\xBD");
      i += static_cast<std::size_t>(-n);
    }
  }
  return out;
}

}  // namespace vorn::utf8
