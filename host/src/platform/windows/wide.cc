#include "platform/windows/wide.h"

#include "support/utf8.h"

namespace vorn::platform {

namespace {

// Walks the UTF-16 text, calling f for each code point; an unpaired
// surrogate is passed as U+FFFD after setting `clean` to false.
template <class F>
bool for_each_utf16(std::wstring_view s, F&& f) {
  bool clean = true;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char32_t u = static_cast<char16_t>(s[i]);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size()) {
      const char32_t low = static_cast<char16_t>(s[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        f(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) {
      clean = false;
      f(utf8::kReplacement);
      continue;
    }
    f(u);
  }
  return clean;
}

}  // namespace

std::wstring widen(std::string_view utf8) {
  std::wstring out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const char32_t c = utf8::decode(utf8, i);
    if (c >= 0x10000) {
      out.push_back(static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(c));
    }
  }
  return out;
}

std::string narrow(std::wstring_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for_each_utf16(utf16, [&](char32_t c) { utf8::append(out, c); });
  return out;
}

std::optional<std::string> narrow_strict(std::wstring_view utf16) {
  std::string out;
  if (!for_each_utf16(utf16, [&](char32_t c) { utf8::append(out, c); })) return std::nullopt;
  return out;
}

}  // namespace vorn::platform
