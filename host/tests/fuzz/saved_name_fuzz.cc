// The saved-name rule: any x-file-name header value, and a counter.
//
// Invariants: the name is valid UTF-8, not empty, holds no separator, no
// control character, no format character and none of " * : < > ? |,
// does not begin with a dot, has no reserved device name before its first
// dot (trailing blanks aside), stays within the length limit, and keeps all
// that with a " (n)" counter. (The rule keeps a blank that removing
// leading dots uncovers, and a cut stem may end with a dot or a blank, so a
// name need not be a fixed point of the rule.)
#include <unicode/uchar.h>

#include "fuzz_support.h"
#include "savefile/file_name.h"
#include "support/text.h"
#include "support/utf8.h"

namespace {

using namespace vorn;
using fuzz::require;

// Windows opens a device for any name whose part before the first dot, with
// trailing blanks dropped, is a device name.
bool names_a_device(std::string_view name) {
  std::string up(name.substr(0, name.find('.')));
  while (!up.empty() && up.back() == ' ') up.pop_back();
  for (char& c : up) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (up == "CON" || up == "PRN" || up == "AUX" || up == "NUL" || up == "CONIN$" || up == "CONOUT$") return true;
  if (!up.starts_with("COM") && !up.starts_with("LPT")) return false;
  const std::string_view port = std::string_view(up).substr(3);
  return (port.size() == 1 && port[0] >= '0' && port[0] <= '9') || port == "\u00B9" || port == "\u00B2" ||
         port == "\u00B3";
}

void require_safe(std::string_view name, std::string_view from) {
  const std::string detail = std::string(name) + " <- " + std::string(from);
  require(utf8::is_valid(name), "a name is valid UTF-8", detail);
  require(!name.empty(), "a name is not empty", detail);
  require(name.find_first_of("/\\\"*:<>?|") == std::string_view::npos, "a name holds no separator or reserved sign", detail);
  require(text::for_each_code_point(name, [](char32_t c) { return !text::is_control(c); }), "a name holds no control",
          detail);
  require(text::for_each_code_point(
              name, [](char32_t c) { return u_charType(static_cast<UChar32>(c)) != U_FORMAT_CHAR; }),
          "a name holds no format character", detail);
  require(name.front() != '.', "a name does not begin with a dot", detail);
  require(!names_a_device(name), "a name is no device name", detail);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string header(fuzz::as_text(data, size));
  const std::string proposed = savefile::proposed_name(&header);
  require(utf8::is_valid(proposed), "a proposed name is valid UTF-8", proposed);
  const std::string name = savefile::safe_file_name(proposed);
  require_safe(name, header);
  require(text::code_points(name) <= savefile::kMaxNameChars, "a name keeps to the length limit", name);
  require_safe(savefile::numbered_name(name, size), header);
  return 0;
}
