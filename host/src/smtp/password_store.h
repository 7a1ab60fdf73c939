// The SMTP password in the platform's credential store: one entry of account
// "smtp-password" under the application identifier, whose target name is
// "smtp-password.ug.vorn.pharmacy.pos". The secret is the password as UTF-16
// little-endian code units with no terminating zero, at most 2560 bytes.
// Every copy of the password made here is zeroed before it is released.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/credential_store.h"
#include "support/secret.h"

namespace vorn::smtp {

inline constexpr std::string_view kPasswordAccount = "smtp-password";
inline constexpr std::size_t kPasswordBlobLimit = 2560;

platform::CredentialName smtp_password_name();

// UTF-8 text to UTF-16LE bytes. The input must be valid UTF-8.
SecretString encode_utf16le(std::string_view utf8);
// UTF-16LE bytes to UTF-8 text; none for an odd byte count or an unpaired
// surrogate.
std::optional<SecretString> decode_utf16le(std::string_view bytes);

// The stored password, or none: a missing entry, a store failure and a
// stored value that is not valid UTF-16 all read as none. An empty stored
// value is the empty password.
std::optional<SecretString> load_smtp_password(platform::CredentialStore& store);

// Stores the password, replacing an existing one. A password longer than the
// limit is refused before the store is called. Failures:
//   "could not save the password securely: {cause}"
std::expected<void, std::string> store_smtp_password(platform::CredentialStore& store, std::string_view password);

// Removes the password; every failure, a missing entry included, is ignored.
void delete_smtp_password(platform::CredentialStore& store);

std::string open_store_failed(std::string_view cause);

}  // namespace vorn::smtp
