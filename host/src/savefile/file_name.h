// The name a saved file gets: decoding the proposed name sent by the page,
// making it safe for every desktop file system, and the unique-name suffixes.
// Pure functions over UTF-8 text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/os.h"

namespace vorn::savefile {

// The name used when the page proposes none, or nothing usable is left of it.
inline constexpr std::string_view kDefaultName = "download";
// Limits of a file name before any uniqueness suffix, in code points.
inline constexpr std::size_t kMaxNameChars = 120;
inline constexpr std::size_t kMaxExtensionChars = 16;

// How a file system measures a folder entry's name, and the longest it takes:
// Linux file systems count 255 bytes of UTF-8, Windows ones 255 UTF-16 code
// units.
enum class NameUnit { kUtf8Bytes, kUtf16Units };
inline constexpr NameUnit kFileSystemNameUnit = platform::kWindows ? NameUnit::kUtf16Units : NameUnit::kUtf8Bytes;
inline constexpr std::size_t kMaxEntryLength = 255;
// Kept free in every name for the longest uniqueness suffix, " (4294967295)",
// and the temporary suffix ".part".
inline constexpr std::size_t kSuffixRoom = 13 + 5;

// Decodes %XX escapes (either case of hex digit) byte by byte; a "%" without
// two hex digits after it stays as it is. The bytes are then read as UTF-8,
// each malformed sequence becoming U+FFFD.
std::string percent_decode_header(std::string_view header);

// The proposed name from the raw x-file-name header value: "download" when the
// header is absent or holds a byte other than tab and 0x20..0x7E, else the
// percent-decoded value (possibly empty).
std::string proposed_name(const std::string* header);

// Replaces each control character, each format character (general category
// Cf: U+00AD, U+200B..U+200F, U+202A..U+202E, U+FEFF, the tag characters and
// the rest; invisible, they hide or reorder what the name shows) and each of
// " * : < > ? | by one "_". Input must be valid UTF-8.
std::string sanitize_file_name(std::string_view utf8);

// The file name for a proposed name (valid UTF-8): the last path segment,
// sanitized, trimmed, without leading dots or trailing dots and blanks, an
// empty or all-underscore stem replaced by "download", a stem whose part
// before the first dot (trailing blanks aside) is a device name (CON, PRN,
// AUX, NUL, CONIN$, CONOUT$, and COM or LPT followed by one digit 0..9 or by
// U+00B9, U+00B2 or U+00B3; ASCII letters in any case) prefixed with "_",
// and the extension and stem cut to their limits in code points. When the
// name, with room for the uniqueness and temporary suffixes, is still longer
// than the file system takes, the stem is cut further at the last boundary
// between user-perceived characters that fits (a base letter keeps its
// combining marks, a flag both its halves); the extension is kept.
std::string safe_file_name(std::string_view proposed, NameUnit unit = kFileSystemNameUnit);

// The length of valid UTF-8 text in the given unit.
std::size_t name_length(std::string_view utf8, NameUnit unit);

// Splits at the last dot: {stem, extension with its dot}. A name without a dot,
// or whose only dot is its first character, has an empty extension.
std::pair<std::string_view, std::string_view> split_extension(std::string_view name);

// "{stem} ({n}){extension}", the name tried when the plain name is taken.
std::string numbered_name(std::string_view name, std::uint64_t n);

}  // namespace vorn::savefile
