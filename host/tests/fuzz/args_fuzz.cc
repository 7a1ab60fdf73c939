// Argument reading for every command that takes keyed arguments: the first
// byte picks the command, the rest is the JSON body.
//
// Invariants: the quick whole-text check that reading runs decides as the
// positioned one does; a body that the check refuses fails on the right
// key with the check's reason and position; any other failure has one of the
// reader's listed forms (never a parser library's own message); every text
// read is valid UTF-8.
#include <array>
#include <functional>
#include <optional>

#include "fuzz_support.h"
#include "db/execute_sql.h"
#include "call/args.h"
#include "smtp/send_email.h"
#include "smtp/smtp_config.h"
#include "support/json_check.h"
#include "support/utf8.h"

namespace {

using namespace vorn;
using fuzz::require;

using Outcome = std::expected<void, std::string>;

void require_utf8(std::string_view s) { require(utf8::is_valid(s), "a text read is valid UTF-8", s); }

template <class... T>
Outcome done(const std::expected<std::tuple<T...>, std::string>& r) {
  if (!r) return std::unexpected(r.error());
  return {};
}

struct Command {
  std::string_view name;
  std::vector<std::string_view> keys;
  std::function<Outcome(Call&)> read;
};

const std::array<Command, 6>& commands() {
  static const std::array<Command, 6> table = {{
      {"db_open", {"dbName"},
       [](Call& c) {
         auto r = read_args(c, "db_open", Arg<std::string>{"dbName", json::read_string});
         if (r) require_utf8(std::get<0>(*r));
         return done(r);
       }},
      {"db_execute", {"sql", "params"},
       [](Call& c) {
         auto r = read_args(c, "db_execute", Arg<std::string>{"sql", json::read_string},
                            Arg<std::vector<db::SqlValue>>{"params", db::read_params});
         if (r) {
           require_utf8(std::get<0>(*r));
           for (const auto& v : std::get<1>(*r)) {
             if (const auto* s = std::get_if<std::string>(&v)) require_utf8(*s);
           }
         }
         return done(r);
       }},
      {"print_raw", {"printer", "docName", "bytes"},
       [](Call& c) {
         auto r = read_args(c, "print_raw", Arg<std::string>{"printer", json::read_string},
                            Arg<std::string>{"docName", json::read_string},
                            Arg<std::vector<std::uint8_t>>{"bytes", json::read_bytes});
         if (r) {
           require_utf8(std::get<0>(*r));
           require_utf8(std::get<1>(*r));
         }
         return done(r);
       }},
      {"smtp_send", {"message"},
       [](Call& c) {
         auto r = read_args(c, "smtp_send", Arg<smtp::EmailMessage>{"message", smtp::read_email_message});
         if (r) {
           const auto& m = std::get<0>(*r);
           require_utf8(m.to);
           require_utf8(m.subject);
           require_utf8(m.text);
           if (m.html) require_utf8(*m.html);
         }
         return done(r);
       }},
      {"smtp_save_config", {"config", "password"},
       [](Call& c) {
         auto r = read_args(c, "smtp_save_config", Arg<smtp::SmtpConfig>{"config", smtp::read_smtp_config},
                            Arg<std::optional<std::string>>{"password", json::read_optional_string, true});
         if (r) {
           const auto& cfg = std::get<0>(*r);
           require_utf8(cfg.host);
           require_utf8(cfg.username);
           require_utf8(cfg.from_address);
           if (cfg.from_name) require_utf8(*cfg.from_name);
         }
         return done(r);
       }},
      {"plugin:opener|open_url", {"url", "with"},
       [](Call& c) {
         auto r = read_args(c, "plugin:opener|open_url", Arg<std::string>{"url", json::read_string},
                            Arg<std::optional<std::string>>{"with", json::read_optional_string, true});
         if (r) require_utf8(std::get<0>(*r));
         return done(r);
       }},
  }};
  return table;
}

bool has_listed_form(std::string_view reason, std::string_view name, std::string_view key) {
  const std::string missing = "command " + std::string(name) + " missing required key " + std::string(key);
  if (reason == missing) return true;
  for (std::string_view form : {"invalid type: ", "invalid value: ", "invalid length ", "missing field `",
                                "duplicate field `", "unknown variant `"}) {
    if (reason.starts_with(form)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Command& command = commands()[data[0] % commands().size()];
  const std::string body(fuzz::as_text(data + 1, size - 1));
  Call call;
  call.name = std::string(command.name);
  call.body = body;
  const Outcome outcome = command.read(call);

  const auto fault = json::check_text(body);
  require(json::well_formed(body) == !fault, "the quick check makes the positioned check's decision", body);
  if (fault) {
    std::string_view key = command.keys.front();
    for (std::string_view k : command.keys) {
      if (fault->member && *fault->member == k) key = k;
    }
    const std::string want = invalid_args(key, command.name, json::at_position(fault->reason, body, fault->offset));
    require(!outcome && outcome.error() == want, "a malformed body fails with the check's reason", want);
    return 0;
  }
  if (outcome) return 0;
  const std::string& text = outcome.error();
  bool listed = false;
  for (std::string_view key : command.keys) {
    const std::string prefix = "invalid args `" + std::string(key) + "` for command `" + std::string(command.name) + "`: ";
    if (text.starts_with(prefix)) listed = has_listed_form(std::string_view(text).substr(prefix.size()), command.name, key);
  }
  require(listed, "a failure of a well-formed body has a listed form", text);
  return 0;
}
