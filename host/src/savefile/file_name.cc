#include "savefile/file_name.h"

#include <array>

#include <unicode/uchar.h>

#include "support/text.h"
#include "support/utf8.h"

namespace vorn::savefile {

namespace {

// Format characters (general category Cf) show nothing, yet they change how
// the rest of a name is shown: U+202E shows "exe.pdf" for a file ending in
// ".exe", and U+200B or U+FEFF before ".exe" make the real extension look
// like the tail of another word. They are treated like control characters.
bool is_replaced(char32_t c) {
  return text::is_control(c) || u_charType(static_cast<UChar32>(c)) == U_FORMAT_CHAR || c == U'"' || c == U'*' ||
         c == U':' || c == U'<' || c == U'>' || c == U'?' || c == U'|';
}

// Names that Windows maps to devices in every folder, with or without an
// extension. Windows judges the part before the first dot, with trailing
// blanks dropped, so "nul.tar.gz" and "con .txt" open devices too. Files are
// saved the same way on every platform, so a name made here can be copied to
// a Windows machine unchanged.
bool names_a_device(std::string_view name) {
  std::string_view head = name.substr(0, name.find('.'));
  while (!head.empty() && head.back() == ' ') head.remove_suffix(1);
  if (head.size() < 3 || head.size() > 7) return false;
  std::array<char, 7> up{};
  for (std::size_t i = 0; i < head.size(); ++i) {
    char c = head[i];
    up[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  std::string_view u(up.data(), head.size());
  if (u == "CON" || u == "PRN" || u == "AUX" || u == "NUL" || u == "CONIN$" || u == "CONOUT$") return true;
  if (!u.starts_with("COM") && !u.starts_with("LPT")) return false;
  // The port: one digit 0 to 9, or superscript one, two or three.
  const std::string_view port = u.substr(3);
  return (port.size() == 1 && port[0] >= '0' && port[0] <= '9') || port == "\u00B9" || port == "\u00B2" ||
         port == "\u00B3";
}

void trim_trailing_dots_and_blanks(std::string_view& s) {
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.remove_suffix(1);
}

// The first n code points of valid UTF-8.
std::string_view first_code_points(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (; n > 0 && i < s.size(); --n) utf8::decode(s, i);
  return s.substr(0, i);
}

std::size_t unit_length(char32_t c, NameUnit unit) {
  if (unit == NameUnit::kUtf16Units) return c >= 0x10000 ? 2 : 1;
  return utf8::encoded_length(c);
}

int grapheme_break_class(char32_t c) {
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
}

// Whether a user-perceived character ends between `before` and `after`: the
// extended grapheme cluster rules for a name, which holds neither control nor
// format characters (the zero-width joiner of emoji sequences is one of the
// latter). `regional_run` is the number of regional indicators just before
// `after`.
bool is_character_boundary(int before, int after, std::size_t regional_run) {
  if (after == U_GCB_EXTEND || after == U_GCB_SPACING_MARK) return false;
  if (before == U_GCB_PREPEND) return false;
  if (before == U_GCB_L && (after == U_GCB_L || after == U_GCB_V || after == U_GCB_LV || after == U_GCB_LVT)) return false;
  if ((before == U_GCB_LV || before == U_GCB_V) && (after == U_GCB_V || after == U_GCB_T)) return false;
  if ((before == U_GCB_LVT || before == U_GCB_T) && after == U_GCB_T) return false;
  // Flags are pairs of regional indicators.
  if (before == U_GCB_REGIONAL_INDICATOR && after == U_GCB_REGIONAL_INDICATOR) return regional_run % 2 == 0;
  return true;
}

// The longest prefix of valid UTF-8 at most `budget` long that ends between
// two user-perceived characters; when even the first one is longer, the
// longest prefix that ends between two code points.
std::string_view fit_prefix(std::string_view s, std::size_t budget, NameUnit unit) {
  std::size_t used = 0, fits_at_code_point = 0, fits_at_character = 0, regional_run = 0;
  int before = -1;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t start = i;
    const char32_t c = utf8::decode(s, i);
    const int after = grapheme_break_class(c);
    if (before != -1 && is_character_boundary(before, after, regional_run)) fits_at_character = start;
    regional_run = after == U_GCB_REGIONAL_INDICATOR ? regional_run + 1 : 0;
    before = after;
    used += unit_length(c, unit);
    if (used > budget) return s.substr(0, fits_at_character != 0 ? fits_at_character : fits_at_code_point);
    fits_at_code_point = i;
  }
  return s;
}

}  // namespace

std::size_t name_length(std::string_view utf8, NameUnit unit) {
  if (unit == NameUnit::kUtf8Bytes) return utf8.size();
  std::size_t n = 0;
  text::for_each_code_point(utf8, [&](char32_t c) {
    n += unit_length(c, unit);
    return true;
  });
  return n;
}

std::string percent_decode_header(std::string_view header) {
  return utf8::repair(text::percent_decode(header));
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
    char32_t c = utf8::decode(utf8, i);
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

std::string safe_file_name(std::string_view proposed, NameUnit unit) {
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

  extension = first_code_points(extension, kMaxExtensionChars);
  const std::size_t stem_limit = kMaxNameChars - text::code_points(extension);
  // 120 code points can be 480 bytes: the file system's own limit, with the
  // suffixes that may still come, cuts the stem further. The extension (at
  // most 64 bytes) always leaves room for one.
  const std::size_t budget = kMaxEntryLength - kSuffixRoom - name_length(extension, unit);
  std::string out(stem);
  const auto cut = [&] {
    out.resize(first_code_points(out, stem_limit).size());
    out.resize(fit_prefix(out, budget, unit).size());
  };
  if (names_a_device(out)) out.insert(0, 1, '_');
  cut();
  // A cut inside the part before the first dot can leave a device name there
  // ("CON" of "CONx" followed by a long run of combining marks). The
  // underscore makes the stem one longer, so it is cut once more; a stem that
  // begins with an underscore names no device.
  if (names_a_device(out)) {
    out.insert(0, 1, '_');
    cut();
  }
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
