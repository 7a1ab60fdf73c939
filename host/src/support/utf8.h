// The one UTF-8 codec: decoding, encoding, validation and repair. It depends
// on nothing but the standard library, so that the platform layers use it
// as well as the core.
//
// One rule for malformed input everywhere: each maximal subpart of an
// ill-formed sequence (the longest start of a well-formed sequence, or else
// one byte) stands for one U+FFFD. Well-formed means no surrogates, no
// overlong forms and nothing above U+10FFFF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace vorn::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// The length of the well-formed sequence at s[i] (i < s.size()), or, negated,
// the length of the maximal subpart there (at least 1) when it is malformed.
inline int sequence_at(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return 1;
  int length;
  // The second byte's range narrows where the plain range would allow an
  // overlong form, a surrogate or a code point above U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) length = 2;
  else if (b == 0xE0) length = 3, low = 0xA0;
  else if (b == 0xED) length = 3, high = 0x9F;
  else if (b >= 0xE1 && b <= 0xEF) length = 3;
  else if (b == 0xF0) length = 4, low = 0x90;
  else if (b == 0xF4) length = 4, high = 0x8F;
  else if (b >= 0xF1 && b <= 0xF3) length = 4;
  else return -1;
  for (int k = 1; k < length; ++k) {
    if (i + k >= s.size()) return -k;
    const auto c = static_cast<unsigned char>(s[i + k]);
    if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return -k;
  }
  return length;
}

// Decodes the code point at s[i] (i < s.size()), advancing i past it; a
// malformed sequence gives U+FFFD and i moves past its maximal subpart.
inline char32_t decode(std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    ++i;
    return b;
  }
  const int n = sequence_at(s, i);
  if (n < 0) {
    i += static_cast<std::size_t>(-n);
    return kReplacement;
  }
  char32_t c = b & (0x7F >> n);
  for (int k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += static_cast<std::size_t>(n);
  return c;
}

// Bytes in the UTF-8 form of a code point.
constexpr std::size_t encoded_length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// Writes the UTF-8 form of a code point (at most U+10FFFF, not a surrogate)
// at out; returns the position after it.
char* encode(char* out, char32_t c);

// Appends the UTF-8 form of a code point.
void append(std::string& out, char32_t c);

// True when the bytes are well-formed UTF-8. Runs of ASCII are checked eight
// bytes at a time: every reply passes through here, and JSON text is mostly
// ASCII.
bool is_valid(std::string_view bytes);

// The bytes as UTF-8, each maximal subpart of a malformed sequence replaced
// with U+FFFD; valid UTF-8 comes back as it is.
std::string repair(std::string_view bytes);

// As repair, for bytes the caller gives up: valid UTF-8 is only scanned and
// handed back, not copied.
inline std::string repaired(std::string bytes) { return is_valid(bytes) ? std::move(bytes) : repair(bytes); }

}  // namespace vorn::utf8
