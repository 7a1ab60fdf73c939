#include "smtp/send_email.h"

#include <array>

#include "call/args.h"
#include "smtp/mailbox.h"
#include "smtp/message.h"
#include "smtp/password_store.h"
#include "support/text.h"

namespace vorn::smtp {

namespace {

using simdjson::ondemand::json_type;

constexpr std::string_view kStruct = "struct EmailMessage";
constexpr std::array<std::string_view, 4> kFields = {"to", "subject", "text", "html"};

std::string parse_failure(simdjson::error_code e) { return json::parse_error(e); }

// Reads field i of the message into m.
json::Read<bool> read_field(std::size_t i, json::value& v, EmailMessage& m) {
  auto take = [](auto r, auto& slot) -> json::Read<bool> {
    if (!r) return std::unexpected(std::move(r.error()));
    slot = std::move(*r);
    return true;
  };
  switch (i) {
    case 0: return take(json::read_string(v), m.to);
    case 1: return take(json::read_string(v), m.subject);
    case 2: return take(json::read_string(v), m.text);
    default: return take(json::read_optional_string(v), m.html);
  }
}

json::Read<EmailMessage> read_object(json::value& v) {
  simdjson::ondemand::object obj;
  if (auto e = v.get_object().get(obj)) return std::unexpected(parse_failure(e));
  EmailMessage m;
  bool seen[kFields.size()] = {};
  std::string scratch;
  for (auto member : obj) {
    simdjson::ondemand::field field;
    if (auto e = std::move(member).get(field)) return std::unexpected(parse_failure(e));
    auto key = json::key_text(field, scratch);
    if (!key) return std::unexpected(std::move(key.error()));
    std::size_t i = 0;
    while (i < kFields.size() && kFields[i] != *key) ++i;
    json::value& child = field.value();
    // Unknown members are skipped by the iteration, without recursion.
    if (i == kFields.size()) continue;
    if (seen[i]) return std::unexpected(json::duplicate_field(kFields[i]));
    if (auto r = read_field(i, child, m); !r) return std::unexpected(r.error());
    seen[i] = true;
  }
  // html may be absent; of the others the first missing one is reported.
  for (std::size_t i = 0; i + 1 < kFields.size(); ++i) {
    if (!seen[i]) return std::unexpected(json::missing_field(kFields[i]));
  }
  return m;
}

json::Read<EmailMessage> read_array(json::value& v) {
  simdjson::ondemand::array arr;
  if (auto e = v.get_array().get(arr)) return std::unexpected(parse_failure(e));
  EmailMessage m;
  std::size_t n = 0;
  for (auto element : arr) {
    json::value child;
    if (auto e = element.get(child)) return std::unexpected(parse_failure(e));
    if (n < kFields.size()) {
      if (auto r = read_field(n, child, m); !r) return std::unexpected(r.error());
    }
    ++n;
  }
  if (n < kFields.size()) return std::unexpected(json::invalid_length(n, "struct EmailMessage with 4 elements"));
  if (n > kFields.size()) return std::unexpected(json::invalid_length(n, "fewer elements in array"));
  return m;
}

}  // namespace

json::Read<EmailMessage> read_email_message(json::value& v) {
  json_type type;
  if (auto e = v.type().get(type)) return std::unexpected(parse_failure(e));
  if (type == json_type::object) return read_object(v);
  if (type == json_type::array) return read_array(v);
  return std::unexpected(json::mismatch(v, kStruct));
}

std::expected<void, std::string> send_email(const SmtpConfig& config, std::optional<SecretString> password,
                                            const EmailMessage& message, const DeliveryOptions& options) {
  auto sender = build_mailbox(config.from_name, config.from_address);
  if (!sender) return std::unexpected(std::move(sender.error()));

  const std::string_view to = text::trim(message.to);
  if (!is_valid_address(to)) return std::unexpected(invalid_address(to));

  std::string boundary;
  if (message.html) {
    auto b = new_boundary();
    if (!b) return std::unexpected("could not build the message: " + b.error());
    boundary = std::move(*b);
  }
  const std::string bytes = build_message(MessageFields{.from_name = sender->name,
                                                        .from_address = sender->address,
                                                        .to_address = std::string(to),
                                                        .subject = message.subject,
                                                        .text = message.text,
                                                        .html = message.html},
                                          std::chrono::system_clock::now(), boundary);

  // Validation runs after building so that a bad sender is always reported
  // by the mailbox step above, with the same text.
  if (auto valid = validate_smtp_config(config); !valid) return std::unexpected(std::move(valid.error()));

  const std::string host(text::trim(config.host));
  auto client = SmtpClient::create(
      ClientSettings{.host = host,
                     .port = config.port,
                     .mode = config.security == Security::kTls ? TlsMode::kImplicit : TlsMode::kStartTls,
                     .timeout = options.timeout,
                     .credentials = {}},
      options.roots);
  if (!client) return std::unexpected("could not set up a secure connection to " + host + ": " + client.error().text());

  // A blank user name means no login, and then a saved password is not used.
  const std::string_view username = text::trim(config.username);
  if (!username.empty()) {
    if (!password || password->empty()) return std::unexpected(std::string(kNoPassword));
    client->set_credentials(Credentials{std::string(username), std::move(*password)});
  }

  auto sent = client->send(Envelope{sender->address, std::string(to)}, bytes);
  if (!sent) return std::unexpected("The mail server did not accept the message: " + sent.error().text());
  return {};
}

void smtp_send_task(TaskRuntime& runtime, const AppData& app_data, platform::CredentialStore& credentials, Call& call) {
  auto args = read_args(call, "smtp_send", Arg<EmailMessage>{"message", read_email_message});
  if (!args) {
    call.reply.fail(args.error());
    return;
  }
  EmailMessage& message = std::get<0>(*args);
  auto config = load_smtp_config(app_data);
  if (!config) {
    call.reply.fail(config.error());
    return;
  }
  if (!*config) {
    call.reply.fail(kNotSetUp);
    return;
  }
  std::optional<SecretString> password = load_smtp_password(credentials);

  runtime.run_blocking(
      [config = std::move(**config), password = std::move(password), message = std::move(message)]() mutable {
        return send_email(config, std::move(password), message);
      },
      reply_null_or_failure(std::move(call.reply), "e-mail task failed: "));
}

}  // namespace vorn::smtp
