// The commands that show, store and remove the mail-server settings:
// smtp_status, smtp_save_config and smtp_clear_config. Each reads the file
// and the credential store afresh and holds no lock; two calls may overlap.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "call/app_data.h"
#include "call/call.h"
#include "platform/credential_store.h"
#include "smtp/smtp_config.h"
#include "support/secret.h"

namespace vorn::smtp {

// The compact SmtpStatus object: configured, the six settings as stored (or
// null), hasPassword. The credential store is read only when configured.
std::expected<std::string, std::string> load_smtp_status(const AppData& app_data,
                                                        platform::CredentialStore& store);

// Validates, then stores a non-empty password, then writes the settings file
// from the record exactly as given. A failure leaves the later steps undone;
// a failed file write leaves the file saved before, whole.
std::expected<void, std::string> save_smtp_config(const AppData& app_data, platform::CredentialStore& store,
                                                  const SmtpConfig& config,
                                                  const std::optional<SecretString>& password);

// Deletes the password (ignoring every failure), then removes the file; a
// removal that fails leaves the file where it was, so the settings stay
// configured (without the password).
std::expected<void, std::string> clear_smtp_config(const AppData& app_data,
                                                   platform::CredentialStore& store);

// The command tasks: read the arguments, run the body, answer the call.
void smtp_status_task(const AppData& app_data, platform::CredentialStore& credentials, Call& call);
void smtp_save_config_task(const AppData& app_data, platform::CredentialStore& credentials, Call& call);
void smtp_clear_config_task(const AppData& app_data, platform::CredentialStore& credentials, Call& call);

}  // namespace vorn::smtp
