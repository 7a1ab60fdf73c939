#include "savefile/file_name.h"

#include <array>

#include "support/text.h"

namespace vorn::savefile {

namespace {

constexpr bool is_replaced(char32_t c) {
  return text::is_control(c) || c == U'"' || c == U'*' || c == U':' || c == U'<' || c == U'>' || c == U'?' ||
         c == U'|';
}

// Names that Windows maps to devices in every folder, with or without an
// extension. Files are saved the same way on every platform, so a name made
// here can be copied to a Windows machine unchanged.
bool is_reserved_device_name(std::string_view stem) {
  if (stem.size() != 3 && stem.size() != 4) return false;
  std::array<char, 4> up{};
  for (std::size_t i = 0; i < stem.size(); ++i) {
    char c = stem[i];
    up[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  std::string_view u(up.data(), stem.size());
  if (u.size() == 3) return u == "CON" || u == "PRN" || u == "AUX" || u == "NUL";
  return (u.starts_with("COM") || u.starts_with("LPT")) && u[3] >= '1' && u[3] <= '9';
}

void trim_trailing_dots_and_blanks(std::string_view& s) {
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.remove_suffix(1);
}

// The first n code points of valid UTF-8.
std::string_view first_code_points(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (; n > 0 && i < s.size(); --n) text::next_code_point(s, i);
  return s.substr(0, i);
}

}  // namespace

std::string percent_decode_header(std::string_view header) {
  return text::lossy_utf8(text::percent_decode(header));
}

std::string proposed_name(const std::string* header) {
  if (header == nullptr) return std::string(kDefaultName);
  for (char ch : *header) {
    auto b = static_cast<unsigned char>(ch);
    if (b != '\t' && (b < 0x20 || b > 0x7E)) return std::string(kDefaultName);
  }
  return percent_decode_header(*header);
}

std::string sanitize_file_name(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t start = i;
    char32_t c = text::next_code_point(utf8, i);
    if (is_replaced(c)) {
      out.push_back('_');
    } else {
      out.append(utf8.substr(start, i - start));
    }
  }
  return out;
}

std::pair<std::string_view, std::string_view> split_extension(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

std::string safe_file_name(std::string_view proposed) {
  if (std::size_t slash = proposed.find_last_of("/\\"); slash != std::string_view::npos) {
    proposed.remove_prefix(slash + 1);
  }
  // Control characters become underscores before trimming, so the control
  // characters among the white space (tab, line feed, U+0085, ...) survive as
  // underscores rather than being trimmed away.
  const std::string sanitized = sanitize_file_name(proposed);
  std::string_view name = text::trim(sanitized);
  while (!name.empty() && name.front() == '.') name.remove_prefix(1);
  trim_trailing_dots_and_blanks(name);

  auto [stem, extension] = split_extension(name);
  trim_trailing_dots_and_blanks(stem);
  if (stem.find_first_not_of('_') == std::string_view::npos) stem = kDefaultName;

  std::string out;
  if (is_reserved_device_name(stem)) out.push_back('_');
  out.append(stem);
  extension = first_code_points(extension, kMaxExtensionChars);
  const std::size_t stem_limit = kMaxNameChars - text::code_points(extension);
  out.resize(first_code_points(out, stem_limit).size());
  out.append(extension);
  return out;
}

std::string numbered_name(std::string_view name, std::uint64_t n) {
  auto [stem, extension] = split_extension(name);
  std::string out(stem);
  out += " (";
  out += std::to_string(n);
  out += ')';
  out.append(extension);
  return out;
}

}  // namespace vorn::savefile
