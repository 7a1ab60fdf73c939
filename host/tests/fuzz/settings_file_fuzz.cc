// The mail settings file reader: any file text.
//
// Invariants: a refusal names the line and column where it stopped; a
// record that reads is written back as the same record, and that text reads
// and writes again to itself.
#include "fuzz_support.h"
#include "smtp/smtp_config.h"
#include "support/utf8.h"

namespace {

using namespace vorn;
using fuzz::require;

bool ends_with_position(std::string_view s) {
  const std::size_t at = s.rfind(" at line ");
  if (at == std::string_view::npos) return false;
  std::string_view rest = s.substr(at + 9);
  const std::size_t column = rest.find(" column ");
  if (column == 0 || column == std::string_view::npos) return false;
  auto digits = [](std::string_view d) { return !d.empty() && d.find_first_not_of("0123456789") == std::string_view::npos; };
  return digits(rest.substr(0, column)) && digits(rest.substr(column + 8));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  // The file's loader refuses text that is not UTF-8 before it parses.
  if (!utf8::is_valid(text)) return 0;
  auto config = smtp::parse_smtp_config_file(text);
  if (!config) {
    require(ends_with_position(config.error()), "a refusal names its line and column", config.error());
    return 0;
  }
  const std::string written = smtp::write_smtp_config_pretty(*config);
  auto again = smtp::parse_smtp_config_file(written);
  require(again.has_value(), "a written record reads", again ? written : again.error());
  require(*again == *config, "a written record reads as itself", written);
  require(smtp::write_smtp_config_pretty(*again) == written, "a written record writes to itself", written);
  return 0;
}
