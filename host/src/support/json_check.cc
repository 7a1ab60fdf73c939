#include "support/json_check.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "support/utf8.h"

namespace vorn::json {

namespace {

// Byte classes inside a string: copied as they are, or needing a look.
enum : std::uint8_t { kPlain, kQuote, kBackslash, kControl, kHigh };

constexpr std::array<std::uint8_t, 256> kStringClass = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = kControl;
  t['"'] = kQuote;
  t['\\'] = kBackslash;
  for (int c = 0x80; c < 0x100; ++c) t[c] = kHigh;
  return t;
}();

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Eight bytes at a time: the word holds text[0] in its lowest byte, and each
// test sets the high bit of every byte that passes it and no other bit.
constexpr std::uint64_t kEachByte = 0x0101010101010101;
constexpr std::uint64_t kHighBits = 0x8080808080808080;
constexpr std::uint64_t kLowBits = 0x7F7F7F7F7F7F7F7F;

std::uint64_t load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) w = std::byteswap(w);
  return w;
}

// Adding 0x7F to the low seven bits carries into the high bit unless they are
// zero, and never into the next byte.
constexpr std::uint64_t zero_bytes(std::uint64_t w) { return ~(((w & kLowBits) + kLowBits) | w) & kHighBits; }
constexpr std::uint64_t bytes_equal(std::uint64_t w, unsigned char c) { return zero_bytes(w ^ (kEachByte * c)); }
// Bytes below n (at most 0x80): each byte's low seven bits with the high bit
// set, less n, keeps the high bit exactly when they are n or more.
constexpr std::uint64_t bytes_below(std::uint64_t w, unsigned char n) {
  return ~(((w & kLowBits) | kHighBits) - kEachByte * n) & ~w & kHighBits;
}
constexpr std::uint64_t digit_bytes(std::uint64_t w) { return bytes_below(w, '9' + 1) & ~bytes_below(w, '0'); }

// Walks the text once without recursion: the stack of open containers is a
// fixed array of kMaxDepth entries.
//
// Positioned (check_text) reads string contents and runs of small integers
// byte by byte and remembers the member it is in, so that a fault can be
// placed. The quick walk (well_formed) only decides: it passes plain string
// contents and runs of small integers in arrays eight bytes at a time and
// hands what it cannot pass that way to the same byte-wise code, so both
// take the same grammar; the fuzz harnesses hold their decisions equal.
template <bool Positioned>
class Checker {
 public:
  explicit Checker(std::string_view text) : s_(text) {}

  std::optional<SyntaxFault> run() {
    // Each state is one position in the grammar; a fault ends the walk.
    enum class Next { kValue, kKey, kAfterValue };
    Next next = Next::kValue;
    skip_space();
    if (i_ == s_.size()) return fault("EOF while parsing a value", i_);
    for (;;) {
      switch (next) {
        case Next::kValue: {
          skip_space();
          if (i_ == s_.size()) return fault("EOF while parsing a value", i_);
          const char c = s_[i_];
          if (c == '{' || c == '[') {
            if (depth_ == kMaxDepth) return fault(too_deep(), i_);
            const bool array = c == '[';
            is_array_[depth_++] = array;
            ++i_;
            skip_space();
            if (i_ == s_.size()) return fault(array ? "EOF while parsing a list" : "EOF while parsing an object", i_);
            if (s_[i_] == (array ? ']' : '}')) {
              ++i_;
              --depth_;
              next = Next::kAfterValue;
            } else {
              next = array ? Next::kValue : Next::kKey;
            }
            continue;
          }
          if (c == '"') {
            if (auto f = string()) return f;
          } else if (c == '-' || is_digit(c)) {
            if (auto f = number()) return f;
          } else if (c == 't' || c == 'f' || c == 'n') {
            if (auto f = literal(c == 't' ? "true" : c == 'f' ? "false" : "null")) return f;
          } else {
            return fault("expected value", i_);
          }
          next = Next::kAfterValue;
          continue;
        }
        case Next::kKey: {
          if (s_[i_] != '"') return fault("key must be a string", i_);
          const std::size_t key_start = i_;
          if (auto f = string()) return f;
          skip_space();
          if (i_ == s_.size()) return fault("EOF while parsing an object", i_);
          if (s_[i_] != ':') return fault("expected `:`", i_);
          ++i_;
          if (Positioned && depth_ == 1) {
            std::string key;
            decode_string(s_.substr(key_start), key);
            member_ = std::move(key);
          }
          next = Next::kValue;
          continue;
        }
        case Next::kAfterValue: {
          if (depth_ > 0 && is_array_[depth_ - 1]) {
            if constexpr (!Positioned) small_integer_words();
            small_integers();
          }
          skip_space();
          if (depth_ == 0) {
            if (i_ != s_.size()) return fault("trailing characters", i_);
            return std::nullopt;
          }
          // Back in the outermost object: its member's value is complete.
          if (depth_ == 1) member_.reset();
          const bool array = is_array_[depth_ - 1];
          if (i_ == s_.size()) return fault(array ? "EOF while parsing a list" : "EOF while parsing an object", i_);
          const char c = s_[i_];
          if (c == (array ? ']' : '}')) {
            ++i_;
            --depth_;
            continue;
          }
          if (c != ',') return fault(array ? "expected `,` or `]`" : "expected `,` or `}`", i_);
          ++i_;
          skip_space();
          if (i_ == s_.size()) return fault(array ? "EOF while parsing a value" : "EOF while parsing an object", i_);
          if (s_[i_] == (array ? ']' : '}')) return fault("trailing comma", i_);
          next = array ? Next::kValue : Next::kKey;
          continue;
        }
      }
    }
  }

 private:
  std::optional<SyntaxFault> fault(std::string reason, std::size_t at) const {
    return SyntaxFault{std::move(reason), at, member_};
  }

  void skip_space() {
    while (i_ < s_.size() && is_space(s_[i_])) ++i_;
  }

  // Inside an array: passes a run of ",123" elements, the bulk of a byte
  // array, in a tight loop. It stops before anything else (white space, a
  // fraction, a long number), which the general walk then reads.
  void small_integers() {
    const char* p = s_.data() + i_;
    const char* const end = s_.data() + s_.size();
    while (end - p >= 2 && *p == ',') {
      const char* q = p + 1;
      if (*q == '0') {
        ++q;
      } else if (*q >= '1' && *q <= '9') {
        const char* const limit = q + 20;
        ++q;
        while (q < end && q < limit && is_digit(*q)) ++q;
      } else {
        break;
      }
      if (q < end && (is_digit(*q) || *q == '.' || *q == 'e' || *q == 'E')) break;
      p = q;
    }
    i_ = static_cast<std::size_t>(p - s_.data());
  }

  // Inside an array, at a comma: passes six bytes at a time while each such
  // stretch holds nothing but commas and digits, at least one comma, no two
  // commas together and no number with a leading zero (a comma, "0", a
  // digit). A word of eight bytes is read so that every pattern starting in
  // the first six lies within it. It stops on the last comma passed, from
  // where small_integers() reads on byte by byte. Numbers in such a run have
  // at most ten digits, so none can overflow.
  void small_integer_words() {
    constexpr std::uint64_t kFirstSix = 0x0000808080808080;
    const char* p = s_.data() + i_;
    const char* const end = s_.data() + s_.size();
    if (end - p < 8 || *p != ',') return;
    const char* last_comma = p;
    while (end - p >= 8) {
      const std::uint64_t w = load8(p);
      const std::uint64_t commas = bytes_equal(w, ',');
      const std::uint64_t digits = digit_bytes(w);
      const std::uint64_t starts = commas & kFirstSix;
      const std::uint64_t leading_zero = commas & (bytes_equal(w, '0') >> 8) & (digits >> 16);
      if (starts == 0 || ((commas | digits) & kFirstSix) != kFirstSix || ((commas & (commas >> 8)) | leading_zero) & kFirstSix) break;
      last_comma = p + (63 - std::countl_zero(starts)) / 8;
      p += 6;
    }
    i_ = static_cast<std::size_t>(last_comma - s_.data());
  }

  // Inside a string: passes eight bytes at a time while none of them is a
  // quote, a backslash, a control character or part of a multi-byte character.
  void plain_words() {
    const char* p = s_.data() + i_;
    const char* const end = s_.data() + s_.size();
    while (end - p >= 8) {
      const std::uint64_t w = load8(p);
      const std::uint64_t special = bytes_equal(w, '"') | bytes_equal(w, '\\') | bytes_below(w, 0x20) | (w & kHighBits);
      if (special) {
        p += std::countr_zero(special) / 8;
        break;
      }
      p += 8;
    }
    i_ = static_cast<std::size_t>(p - s_.data());
  }

  std::optional<SyntaxFault> string() {
    ++i_;  // the opening quote
    for (;;) {
      if constexpr (!Positioned) plain_words();
      while (i_ < s_.size() && kStringClass[static_cast<unsigned char>(s_[i_])] == kPlain) ++i_;
      if (i_ == s_.size()) return fault("EOF while parsing a string", i_);
      switch (kStringClass[static_cast<unsigned char>(s_[i_])]) {
        case kQuote:
          ++i_;
          return std::nullopt;
        case kBackslash: {
          ++i_;
          if (i_ == s_.size()) return fault("EOF while parsing a string", i_);
          const char e = s_[i_];
          if (e == 'u') {
            for (std::size_t k = 1; k <= 4; ++k) {
              if (i_ + k == s_.size()) return fault("EOF while parsing a string", i_ + k);
              if (hex_value(s_[i_ + k]) < 0) return fault("invalid escape", i_ + k);
            }
            i_ += 5;
          } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
            ++i_;
          } else {
            return fault("invalid escape", i_);
          }
          break;
        }
        case kControl:
          return fault("control character (\\u0000-\\u001F) found while parsing a string", i_);
        default: {
          const int n = utf8::sequence_at(s_, i_);
          if (n < 0) return fault("invalid unicode code point", i_);
          i_ += static_cast<std::size_t>(n);
        }
      }
    }
  }

  std::optional<SyntaxFault> number() {
    const std::size_t start = i_;
    if (s_[i_] == '-') ++i_;
    if (i_ == s_.size()) return fault("EOF while parsing a value", i_);
    std::size_t int_digits = 1;
    if (s_[i_] == '0') {
      ++i_;
      if (i_ < s_.size() && is_digit(s_[i_])) return fault("invalid number", i_);
    } else if (is_digit(s_[i_])) {
      const std::size_t int_start = i_;
      while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
      int_digits = i_ - int_start;
    } else {
      return fault("invalid number", i_);
    }
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (i_ == s_.size()) return fault("EOF while parsing a value", i_);
      if (!is_digit(s_[i_])) return fault("invalid number", i_);
      while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
    }
    bool exponent = false;
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      exponent = true;
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (i_ == s_.size()) return fault("EOF while parsing a value", i_);
      if (!is_digit(s_[i_])) return fault("invalid number", i_);
      while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
    }
    // Only a number with an exponent or over 300 integer digits can
    // overflow a double; only those are converted here.
    if ((exponent || int_digits > 300) && !parse_double(s_.substr(start, i_ - start))) {
      return fault("number out of range", start);
    }
    return std::nullopt;
  }

  std::optional<SyntaxFault> literal(std::string_view word) {
    for (char c : word) {
      if (i_ == s_.size()) return fault("EOF while parsing a value", i_);
      if (s_[i_] != c) return fault("expected ident", i_);
      ++i_;
    }
    return std::nullopt;
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::size_t depth_ = 0;
  bool is_array_[kMaxDepth] = {};
  std::optional<std::string> member_;
};

}  // namespace

std::string too_deep() { return "value nested deeper than " + std::to_string(kMaxDepth) + " levels"; }

std::optional<SyntaxFault> check_text(std::string_view text) { return Checker<true>(text).run(); }

bool well_formed(std::string_view text) { return !Checker<false>(text).run(); }

std::string at_position(std::string_view reason, std::string_view text, std::size_t offset) {
  if (offset > text.size()) offset = text.size();
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  std::string out(reason);
  out.append(" at line ").append(std::to_string(line)).append(" column ").append(std::to_string(offset - line_start + 1));
  return out;
}

std::optional<double> parse_double(std::string_view number) {
  double d = 0;
  // libstdc++'s from_chars rounds correctly whatever the number of digits
  // (simdjson 3.0.1 does not beyond 19) and ignores the locale.
  const auto r = std::from_chars(number.data(), number.data() + number.size(), d);
  if (r.ec == std::errc()) return d;
  if (r.ec != std::errc::result_out_of_range) return std::nullopt;
  // Out of range is either side: the decimal magnitude of the first
  // significant digit (exponent applied) tells overflow from underflow.
  const bool negative = number.front() == '-';
  std::size_t i = negative ? 1 : 0;
  long long magnitude = 0;
  bool found = false;
  const std::size_t int_start = i;
  while (i < number.size() && is_digit(number[i])) ++i;
  if (number[int_start] != '0') {
    magnitude = static_cast<long long>(i - int_start) - 1;
    found = true;
  }
  if (i < number.size() && number[i] == '.') {
    const std::size_t frac_start = ++i;
    for (; i < number.size() && is_digit(number[i]); ++i) {
      if (!found && number[i] != '0') {
        magnitude = -static_cast<long long>(i - frac_start) - 1;
        found = true;
      }
    }
  }
  if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    ++i;
    const bool exponent_negative = i < number.size() && number[i] == '-';
    if (i < number.size() && (number[i] == '+' || number[i] == '-')) ++i;
    long long exponent = 0;
    for (; i < number.size() && is_digit(number[i]); ++i) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (number[i] - '0');
    }
    magnitude += exponent_negative ? -exponent : exponent;
  }
  if (!found || magnitude < 0) return negative ? -0.0 : 0.0;
  return std::nullopt;
}

std::optional<std::size_t> decode_string(std::string_view s, std::string& out) {
  if (s.empty() || s[0] != '"') return std::nullopt;
  std::size_t i = 1;
  for (;;) {
    const std::size_t run = i;
    while (i < s.size() && kStringClass[static_cast<unsigned char>(s[i])] == kPlain) ++i;
    out.append(s.data() + run, i - run);
    if (i == s.size()) return std::nullopt;
    switch (kStringClass[static_cast<unsigned char>(s[i])]) {
      case kQuote:
        return i + 1;
      case kBackslash: {
        if (++i == s.size()) return std::nullopt;
        const char e = s[i++];
        switch (e) {
          case '"': out.push_back('"'); break;
          case '\\': out.push_back('\\'); break;
          case '/': out.push_back('/'); break;
          case 'b': out.push_back('\b'); break;
          case 'f': out.push_back('\f'); break;
          case 'n': out.push_back('\n'); break;
          case 'r': out.push_back('\r'); break;
          case 't': out.push_back('\t'); break;
          case 'u': {
            const long c = read_unicode_escape(s, i);
            if (c < 0) return std::nullopt;
            utf8::append(out, static_cast<char32_t>(c));
            break;
          }
          default:
            return std::nullopt;
        }
        break;
      }
      case kControl:
        return std::nullopt;
      default: {
        const int n = utf8::sequence_at(s, i);
        if (n < 0) return std::nullopt;
        out.append(s.data() + i, static_cast<std::size_t>(n));
        i += static_cast<std::size_t>(n);
      }
    }
  }
}

long read_unicode_escape(std::string_view s, std::size_t& i) {
  auto hex4 = [&](std::size_t at) -> long {
    if (at + 4 > s.size()) return -1;
    long v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const int h = hex_value(s[at + k]);
      if (h < 0) return -1;
      v = v << 4 | h;
    }
    return v;
  };
  const long unit = hex4(i);
  if (unit < 0) return -1;
  i += 4;
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    const long low = i + 1 < s.size() && s[i] == '\\' && s[i + 1] == 'u' ? hex4(i + 2) : -1;
    if (low < 0xDC00 || low > 0xDFFF) return 0xFFFD;  // whatever follows is read on its own
    i += 6;
    return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
  }
  if (unit >= 0xDC00 && unit <= 0xDFFF) return 0xFFFD;
  return unit;
}

}  // namespace vorn::json
