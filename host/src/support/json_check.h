// The whole-text check that every JSON input passes before anything in it is
// read: the text is exactly one JSON value (RFC 8259) with nothing but JSON
// white space around it, strings are well-formed UTF-8 with valid escapes, no
// number overflows a double, and no array or object is nested deeper than
// kMaxDepth. Readers built on the on-demand parser see only what this check
// has accepted, so none of them has to find a syntax fault, and no recursive
// walk over a checked value goes deeper than kMaxDepth.
//
// One thing the grammar allows is kept: a \u escape holding half of a
// surrogate pair (what JSON.stringify writes for a lone surrogate). Readers
// decode it as U+FFFD, as a browser's text encoder does.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::json {

// Arrays and objects nest at most this deep, the outermost one counting 1.
inline constexpr std::size_t kMaxDepth = 128;

// The text of the depth failure, naming the limit.
std::string too_deep();

struct SyntaxFault {
  // What was wrong, in the reader's words: "expected value",
  // "EOF while parsing a list", "trailing characters", ...
  std::string reason;
  // Byte offset of the offending character, or the text's length at its end.
  std::size_t offset = 0;
  // When the text is an object and the fault lies inside the value of one of
  // its members: that member's key, decoded.
  std::optional<std::string> member;
};

// None when the text is well-formed.
std::optional<SyntaxFault> check_text(std::string_view text);

// check_text's decision alone: true exactly when check_text finds no fault.
// Several times quicker on long arrays of small integers and long strings, so
// a large input that is well-formed costs little; check_text then runs only
// to place a fault.
bool well_formed(std::string_view text);

// "{reason} at line {l} column {c}": lines and columns from 1, columns counted
// in bytes.
std::string at_position(std::string_view reason, std::string_view text, std::size_t offset);

// The nearest double to a JSON number's text (the token alone), or none when
// its magnitude overflows a double. Values too small for a double read as zero
// of their sign.
std::optional<double> parse_double(std::string_view number);

// Decodes the JSON string starting at the opening quote at text[0], appending
// its characters to out; an escaped half of a surrogate pair becomes U+FFFD.
// Returns the length of the string token (quotes included), or none when the
// token is not a well-formed string.
std::optional<std::size_t> decode_string(std::string_view text, std::string& out);

// The code point of the \u escape whose four hexadecimal digits start at
// text[i] (just after the "u"). A high half of a surrogate pair takes the low
// half escaped right after it; a half without its partner is U+FFFD. Advances
// i past what it read; -1, with i unchanged, when the digits are not four
// hexadecimal ones.
long read_unicode_escape(std::string_view text, std::size_t& i);

}  // namespace vorn::json
