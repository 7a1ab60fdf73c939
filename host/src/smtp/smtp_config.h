// The mail-server settings and their file, smtp-config.json in the
// application-data folder. The file never holds the password.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "call/app_data.h"
#include "support/json.h"

namespace vorn::smtp {

enum class Security { kStarttls, kTls };

// The JSON text of a security value: "starttls" or "tls".
std::string_view security_text(Security s);

struct SmtpConfig {
  std::string host;
  std::uint16_t port = 0;
  Security security = Security::kStarttls;
  std::string username;
  std::string from_address;
  std::optional<std::string> from_name;

  bool operator==(const SmtpConfig&) const = default;
};

inline constexpr std::string_view kSmtpConfigFileName = "smtp-config.json";

// Reads a record from its JSON form, the same for the file and the `config`
// argument. Members come in any order and unknown ones are skipped; the first
// missing required member in field order is reported; a repeated member, a
// wrong JSON type, a port beyond u16 and a security text other than the two
// are refused. Also read: an array of exactly the six values in field order,
// and a security written as {"tls": null}. Failures are the reader's reasons.
json::Read<SmtpConfig> read_smtp_config(json::value& v);

// Reads the whole text of a settings file as one record with nothing but
// white space around it. The failure is the reader's reason followed by
// " at line {l} column {c}", where reading stopped.
std::expected<SmtpConfig, std::string> parse_smtp_config_file(std::string_view text);

// The settings file's bytes: pretty JSON, two-blank indent, all six members
// in field order, fromName null when absent, no line break at the end.
std::string write_smtp_config_pretty(const SmtpConfig& config);

// The full path of the settings file. Creates the application-data folder
// when it is missing. Failures:
//   "failed to resolve app_data_dir: {cause}"
//   "failed to create app data dir: {cause}"
std::expected<std::filesystem::path, std::string> smtp_config_path(const AppData& app_data);

// The stored settings, none when the file does not exist, or a failure:
// those of smtp_config_path,
//   "could not read SMTP settings: {cause}"
//   "SMTP settings file is damaged: {cause}"
// The values are returned as stored, without validation.
std::expected<std::optional<SmtpConfig>, std::string> load_smtp_config(const AppData& app_data);

// Checks in this order, the first failure decides: the trimmed host is not
// empty and holds no white space and no "/"; the port is not 0; the sender
// mailbox builds (build_mailbox). The username is not checked.
std::expected<void, std::string> validate_smtp_config(const SmtpConfig& config);

}  // namespace vorn::smtp
