#include "smtp/settings_commands.h"

#include "call/args.h"
#include "smtp/password_store.h"
#include "support/secret_json.h"

namespace vorn::smtp {

namespace {

// The password argument: text or null, decoded from the body straight into
// memory that is wiped on release.
json::Read<std::optional<SecretString>> read_password(json::value& v) {
  simdjson::ondemand::json_type type;
  if (auto e = v.type().get(type)) return std::unexpected(json::parse_error(e));
  if (type == simdjson::ondemand::json_type::null) {
    bool is_null = false;
    if (auto e = v.is_null().get(is_null); e || !is_null) return std::unexpected(json::parse_error(e ? e : simdjson::N_ATOM_ERROR));
    return std::optional<SecretString>();
  }
  auto text = json::read_secret_string(v);
  if (!text) return std::unexpected(std::move(text.error()));
  return std::optional<SecretString>(std::move(*text));
}

// The JSON reader needs room after the text; a body without it would be
// moved to a larger buffer, leaving the password in the one it left. The
// body is moved here instead, and the old buffer wiped.
void make_room_for_the_reader(std::string& body) {
  if (body.capacity() >= body.size() + simdjson::SIMDJSON_PADDING) return;
  std::string roomy;
  roomy.reserve(body.size() + simdjson::SIMDJSON_PADDING);
  roomy.append(body);
  secure_zero(body.data(), body.size());
  body.swap(roomy);
}

void answer(Call& call, const std::expected<void, std::string>& r) {
  if (r) {
    call.reply.ok("null");
  } else {
    call.reply.fail(r.error());
  }
}

}  // namespace

std::expected<std::string, std::string> load_smtp_status(const AppData& app_data,
                                                        platform::CredentialStore& store) {
  auto config = load_smtp_config(app_data);
  if (!config) return std::unexpected(std::move(config.error()));
  std::string out;
  json::Writer w(out);
  w.begin_object();
  if (!*config) {
    w.key("configured").boolean(false);
    for (auto key : {"host", "port", "security", "username", "fromAddress", "fromName"}) w.key(key).null();
    w.key("hasPassword").boolean(false);
    w.end_object();
    return out;
  }
  const SmtpConfig& c = **config;
  const bool has_password = load_smtp_password(store).has_value();
  w.key("configured").boolean(true);
  w.key("host").string(c.host);
  w.key("port").number(static_cast<std::uint64_t>(c.port));
  w.key("security").string(security_text(c.security));
  w.key("username").string(c.username);
  w.key("fromAddress").string(c.from_address);
  w.key("fromName");
  if (c.from_name) {
    w.string(*c.from_name);
  } else {
    w.null();
  }
  w.key("hasPassword").boolean(has_password);
  w.end_object();
  return out;
}

std::expected<void, std::string> save_smtp_config(const AppData& app_data, platform::CredentialStore& store,
                                                  const SmtpConfig& config,
                                                  const std::optional<SecretString>& password) {
  if (auto valid = validate_smtp_config(config); !valid) return valid;
  // The password goes first: a failure to store it leaves the file as it was.
  if (password && !password->empty()) {
    if (auto stored = store_smtp_password(store, password->view()); !stored) return stored;
  }
  const std::string bytes = write_smtp_config_pretty(config);
  auto path = smtp_config_path(app_data);
  if (!path) return std::unexpected(std::move(path.error()));
  // Written whole beside the file, then put in its place in one step: a
  // save that fails (a full disk) leaves the settings saved before.
  if (auto written = app_data.files.replace_whole(*path, bytes); !written) {
    return std::unexpected("could not save settings: " + written.error());
  }
  return {};
}

std::expected<void, std::string> clear_smtp_config(const AppData& app_data,
                                                   platform::CredentialStore& store) {
  delete_smtp_password(store);
  auto path = smtp_config_path(app_data);
  if (!path) return std::unexpected(std::move(path.error()));
  if (auto removed = app_data.files.remove_file(*path); !removed) {
    return std::unexpected("could not remove settings: " + removed.error());
  }
  return {};
}

void smtp_status_task(const AppData& app_data, platform::CredentialStore& credentials, Call& call) {
  auto status = load_smtp_status(app_data, credentials);
  if (status) {
    call.reply.ok(std::move(*status));
  } else {
    call.reply.fail(status.error());
  }
}

namespace {

// Reads the arguments and saves them. Every copy of the password it made,
// the decoded argument among them, is wiped by the time it returns.
std::expected<void, std::string> save_from_call(const AppData& app_data, platform::CredentialStore& credentials, Call& call) {
  make_room_for_the_reader(call.body);
  auto args = read_args(call, "smtp_save_config", Arg<SmtpConfig>{"config", read_smtp_config},
                        Arg<std::optional<SecretString>>{"password", read_password, true});
  // The body held the password in the clear, and so may the parser's string
  // buffer; neither is needed any more.
  secure_zero(call.body.data(), call.body.size());
  json::wipe_parser_strings(detail::thread_parser());
  if (!args) return std::unexpected(std::move(args.error()));
  auto& [config, password] = *args;
  return save_smtp_config(app_data, credentials, config, password);
}

}  // namespace

// The reply goes out only once the password is wiped: the caller may go on,
// and look at this process's memory, the moment it has its answer.
void smtp_save_config_task(const AppData& app_data, platform::CredentialStore& credentials, Call& call) {
  answer(call, save_from_call(app_data, credentials, call));
}

void smtp_clear_config_task(const AppData& app_data, platform::CredentialStore& credentials, Call& call) {
  answer(call, clear_smtp_config(app_data, credentials));
}

}  // namespace vorn::smtp
