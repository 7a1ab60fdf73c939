// The sender mailbox and the e-mail address rule shared by the sender and the
// recipient of a message.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::smtp {

struct Mailbox {
  std::optional<std::string> name;
  std::string address;

  bool operator==(const Mailbox&) const = default;
};

// The address rule, on an already trimmed text: split at the last "@" into a
// local part (a dot-atom or a quoted string of 1 to 64 bytes) and a domain (a
// host name, an address literal in brackets, an IPv4 or IPv6 address, or a
// name whose IDNA ASCII form is one of these). A bare address only: display
// names and angle brackets are refused.
bool is_valid_address(std::string_view address);

// The trimmed address, checked by the rule, and the trimmed display name (an
// empty name counts as none). Fails with "'{address}' is not a valid e-mail
// address", quoting the trimmed address.
std::expected<Mailbox, std::string> build_mailbox(const std::optional<std::string>& from_name, std::string_view from_address);

std::string invalid_address(std::string_view trimmed_address);

}  // namespace vorn::smtp
