// Sending one message: the command smtp_send and its body send_email.
//
// smtp_send reads the settings file and the password on its own task, then
// hands everything to send_email on the blocking pool, so that a slow mail
// server never holds a worker thread. One call is one delivery attempt over
// one new connection; nothing is queued, retried or remembered.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "call/app_data.h"
#include "call/call.h"
#include "platform/credential_store.h"
#include "smtp/smtp_client.h"
#include "smtp/smtp_config.h"
#include "support/json.h"
#include "support/runtime.h"
#include "support/secret.h"

namespace vorn::smtp {

// The command's argument `message`.
struct EmailMessage {
  std::string to;       // the one recipient; white space at the ends is ignored
  std::string subject;  // verbatim, may be empty
  std::string text;     // verbatim
  std::optional<std::string> html;  // none: a text-only message
};

// Reads an object with the members to, subject, text (required, strings) and
// html (string or null, may be absent), other members skipped, or an array
// of exactly those four values in that order. Failures are the reader's
// reasons; of several missing members the first in that order is named.
json::Read<EmailMessage> read_email_message(json::value& v);

// What delivery trusts and how long it waits; the defaults are the
// program's, tests pass their own.
struct DeliveryOptions {
  std::chrono::milliseconds timeout = kNetworkTimeout;
  TrustRoots roots = TrustRoots::built_in();
};

// Builds the message and delivers it. Checks, in this order, each ending the
// call with its text: the sender mailbox; the recipient, "'{to}' is not a
// valid e-mail address"; building, "could not build the message: {reason}";
// validate_smtp_config; the TLS configuration, "could not set up a secure
// connection to {host}: {reason}"; a user name without a password, "No SMTP
// password is saved. Enter it in Alert settings."; the delivery, "The mail
// server did not accept the message: {reason}". Nothing touches the network
// before the last step. Blocks; runs on the blocking pool.
std::expected<void, std::string> send_email(const SmtpConfig& config, std::optional<SecretString> password,
                                            const EmailMessage& message, const DeliveryOptions& options = {});

inline constexpr std::string_view kNotSetUp = "SMTP is not set up yet. Enter your mail server details first.";
inline constexpr std::string_view kNoPassword = "No SMTP password is saved. Enter it in Alert settings.";

// The task of smtp_send: reads `message`, loads the settings (none: kNotSetUp,
// the credential store left alone) and the password, runs send_email on the
// blocking pool and returns; the pool thread answers null or the failure
// text, and a pool task that dies answers "e-mail task failed: {cause}".
void smtp_send_task(TaskRuntime& runtime, const AppData& app_data, platform::CredentialStore& credentials, Call& call);

}  // namespace vorn::smtp
