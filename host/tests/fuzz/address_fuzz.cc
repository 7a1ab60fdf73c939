// The address rule and the sender mailbox: a display name line, then the
// address.
//
// Invariants: a built mailbox holds the trimmed address, which the rule
// accepts, and no line break or NUL that could reach a header or a command;
// a refusal is the rule's text quoting the trimmed address.
#include "fuzz_support.h"
#include "smtp/mailbox.h"
#include "support/text.h"
#include "support/utf8.h"

namespace {

using namespace vorn;
using fuzz::require;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  // Settings and messages arrive as JSON strings: always valid UTF-8.
  if (!utf8::is_valid(text)) return 0;
  const auto parts = fuzz::fields(text, 2);
  std::optional<std::string> name;
  if (!parts[0].empty()) name = std::string(parts[0].substr(1));
  const std::string_view address = parts[1];
  const std::string_view trimmed = text::trim(address);

  const bool valid = smtp::is_valid_address(trimmed);
  auto mailbox = smtp::build_mailbox(name, address);
  if (!mailbox) {
    require(!valid, "a refused address fails the rule", trimmed);
    require(mailbox.error() == smtp::invalid_address(trimmed), "a refusal quotes the trimmed address", mailbox.error());
    return 0;
  }
  require(valid, "a built mailbox passes the rule", trimmed);
  require(mailbox->address == trimmed, "a mailbox holds the trimmed address", mailbox->address);
  require(mailbox->address.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos,
          "an address holds no line break or NUL", mailbox->address);
  if (mailbox->name) require(!mailbox->name->empty(), "an empty name counts as none");
  return 0;
}
