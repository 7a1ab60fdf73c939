#include "smtp/smtp_config.h"

#include "call/app_data.h"
#include "smtp/mailbox.h"
#include "support/text.h"
#include "support/utf8.h"

namespace vorn::smtp {

namespace {

using simdjson::ondemand::json_type;

constexpr std::string_view kFields[] = {"host", "port", "security", "username", "fromAddress", "fromName"};
constexpr std::size_t kFieldCount = std::size(kFields);
constexpr std::string_view kStruct = "struct SmtpConfig";
constexpr std::string_view kVariants = "`starttls` or `tls`";

constexpr std::string_view kExampleHost = "smtp.gmail.com";

template <class T>
std::unexpected<std::string> fail(const json::Read<T>& r) {
  return std::unexpected(r.error());
}

std::unexpected<std::string> fail(simdjson::error_code e) { return std::unexpected(json::parse_error(e)); }

std::optional<Security> security_of(std::string_view s) {
  if (s == "starttls") return Security::kStarttls;
  if (s == "tls") return Security::kTls;
  return std::nullopt;
}

// A variant as its text, or as an object of one member named after the
// variant whose value is null.
json::Read<Security> read_security(json::value& v) {
  json_type type;
  if (auto e = v.type().get(type)) return fail(e);
  if (type == json_type::string) {
    std::string scratch;
    auto s = json::get_text(v, scratch);
    if (!s) return fail(s);
    if (auto sec = security_of(*s)) return *sec;
    return std::unexpected(json::unknown_variant(*s, kVariants));
  }
  if (type != json_type::object) return std::unexpected(json::mismatch(v, "string or map"));

  simdjson::ondemand::object obj;
  if (auto e = v.get_object().get(obj)) return fail(e);
  std::size_t members = 0;
  json::Read<Security> first = std::unexpected(std::string());
  std::string scratch;
  // Values that nothing reads are skipped by the iteration, which walks
  // them without recursion; the text was checked as a whole before.
  for (auto member : obj) {
    simdjson::ondemand::field field;
    if (auto e = std::move(member).get(field)) return fail(e);
    auto key = json::key_text(field, scratch);
    if (!key) return fail(key);
    json::value& child = field.value();
    if (++members > 1) continue;
    auto sec = security_of(*key);
    if (!sec) {
      first = std::unexpected(json::unknown_variant(*key, kVariants));
      continue;
    }
    json_type child_type;
    if (auto e = child.type().get(child_type)) return fail(e);
    if (child_type != json_type::null) {
      // The description consumes a scalar; the object's iteration skips the
      // rest of a container.
      first = std::unexpected(json::mismatch(child, "unit"));
      continue;
    }
    bool is_null = false;
    if (auto e = child.is_null().get(is_null); e || !is_null) return fail(e ? e : simdjson::N_ATOM_ERROR);
    first = *sec;
  }
  if (members != 1) return std::unexpected(json::invalid_value("map", "map with a single key"));
  return first;
}

// Reads field i of the record into c.
std::expected<void, std::string> read_field(std::size_t i, json::value& v, SmtpConfig& c) {
  auto take = [](auto r, auto& into) -> std::expected<void, std::string> {
    if (!r) return std::unexpected(std::move(r.error()));
    into = std::move(*r);
    return {};
  };
  switch (i) {
    case 0: return take(json::read_string(v), c.host);
    case 1: return take(json::read_u16(v), c.port);
    case 2: return take(read_security(v), c.security);
    case 3: return take(json::read_string(v), c.username);
    case 4: return take(json::read_string(v), c.from_address);
    default: return take(json::read_optional_string(v), c.from_name);
  }
}

json::Read<SmtpConfig> read_object(json::value& v) {
  simdjson::ondemand::object obj;
  if (auto e = v.get_object().get(obj)) return fail(e);
  SmtpConfig c;
  bool seen[kFieldCount] = {};
  std::string scratch;
  for (auto member : obj) {
    simdjson::ondemand::field field;
    if (auto e = std::move(member).get(field)) return fail(e);
    auto key = json::key_text(field, scratch);
    if (!key) return fail(key);
    std::size_t i = 0;
    while (i < kFieldCount && kFields[i] != *key) ++i;
    json::value& child = field.value();
    // Unknown members are skipped by the iteration, without recursion.
    if (i == kFieldCount) continue;
    if (seen[i]) return std::unexpected(json::duplicate_field(kFields[i]));
    if (auto r = read_field(i, child, c); !r) return std::unexpected(r.error());
    seen[i] = true;
  }
  // fromName may be absent; the others are required, the first missing one
  // in field order is reported.
  for (std::size_t i = 0; i + 1 < kFieldCount; ++i) {
    if (!seen[i]) return std::unexpected(json::missing_field(kFields[i]));
  }
  return c;
}

json::Read<SmtpConfig> read_array(json::value& v) {
  simdjson::ondemand::array arr;
  if (auto e = v.get_array().get(arr)) return fail(e);
  SmtpConfig c;
  std::size_t n = 0;
  for (auto element : arr) {
    json::value child;
    if (auto e = element.get(child)) return fail(e);
    if (n < kFieldCount) {
      if (auto r = read_field(n, child, c); !r) return std::unexpected(r.error());
    }
    ++n;
  }
  if (n < kFieldCount) return std::unexpected(json::invalid_length(n, "struct SmtpConfig with 6 elements"));
  if (n > kFieldCount) return std::unexpected(json::invalid_length(n, "fewer elements in array"));
  return c;
}

bool is_json_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string at_position(std::string reason, std::string_view text, std::size_t offset) {
  // The parser's own texts end with a full stop; the position follows them.
  if (reason.ends_with('.')) reason.pop_back();
  return json::at_position(reason, text, offset);
}

// The reason for a document that is one scalar: the type mismatch that the
// reader reports for it, found by reading the scalar as an array's element.
std::string scalar_document(std::string_view scalar) {
  // Appended piece by piece: GCC 12 at -O3 reports a false overlap (-Wrestrict)
  // for a string literal added to a temporary string.
  std::string array = "[";
  array.append(scalar).append("]");
  simdjson::padded_string wrapped(array);
  simdjson::ondemand::parser parser;
  simdjson::ondemand::document doc;
  simdjson::ondemand::array arr;
  if (auto e = parser.iterate(wrapped).get(doc)) return json::parse_error(e);
  if (auto e = doc.get_array().get(arr)) return json::parse_error(e);
  for (auto element : arr) {
    json::value v;
    if (auto e = element.get(v)) return json::parse_error(e);
    return json::mismatch(v, kStruct);
  }
  return json::parse_error(simdjson::TAPE_ERROR);
}

}  // namespace

std::string_view security_text(Security s) { return s == Security::kTls ? "tls" : "starttls"; }

json::Read<SmtpConfig> read_smtp_config(json::value& v) {
  json_type type;
  if (auto e = v.type().get(type)) return fail(e);
  if (type == json_type::object) return read_object(v);
  if (type == json_type::array) return read_array(v);
  return std::unexpected(json::mismatch(v, kStruct));
}

std::expected<SmtpConfig, std::string> parse_smtp_config_file(std::string_view text) {
  // A text that is not one well-formed value, or nests too deep, is damaged
  // wherever the fault lies.
  if (auto fault = json::check_text(text)) return std::unexpected(json::at_position(fault->reason, text, fault->offset));
  std::size_t start = 0;
  while (is_json_white_space(text[start])) ++start;
  if (text[start] != '{' && text[start] != '[') {
    std::size_t end = text.size();
    while (end > start && is_json_white_space(text[end - 1])) --end;
    return std::unexpected(at_position(scalar_document(text.substr(start, end - start)), text, start));
  }

  const simdjson::padded_string padded(text);
  simdjson::ondemand::parser parser;
  simdjson::ondemand::document doc;
  if (auto e = parser.iterate(padded).get(doc)) return std::unexpected(at_position(json::parse_error(e), text, start));
  // Where reading stopped: just after the last token read (the parser's
  // current token, or the end of the text, less the white space before it).
  auto stopped = [&]() -> std::size_t {
    const char* at = nullptr;
    std::size_t offset = text.size();
    if (doc.current_location().get(at) == simdjson::SUCCESS && at != nullptr) offset = static_cast<std::size_t>(at - padded.data());
    while (offset > start && is_json_white_space(text[offset - 1])) --offset;
    return offset;
  };
  json::value root;
  if (auto e = doc.get_value().get(root)) return std::unexpected(at_position(json::parse_error(e), text, stopped()));
  auto config = read_smtp_config(root);
  if (!config) return std::unexpected(at_position(std::move(config.error()), text, stopped()));
  return config;
}

std::string write_smtp_config_pretty(const SmtpConfig& config) {
  std::string out;
  json::Writer w(out, true);
  w.begin_object();
  w.key("host").string(config.host);
  w.key("port").number(static_cast<std::uint64_t>(config.port));
  w.key("security").string(security_text(config.security));
  w.key("username").string(config.username);
  w.key("fromAddress").string(config.from_address);
  w.key("fromName");
  if (config.from_name) {
    w.string(*config.from_name);
  } else {
    w.null();
  }
  w.end_object();
  return out;
}

std::expected<std::filesystem::path, std::string> smtp_config_path(const AppData& app_data) {
  auto dir = app_data_folder(app_data, "failed to create app data dir");
  if (!dir) return std::unexpected(std::move(dir.error()));
  return *dir / kSmtpConfigFileName;
}

std::expected<std::optional<SmtpConfig>, std::string> load_smtp_config(const AppData& app_data) {
  auto path = smtp_config_path(app_data);
  if (!path) return std::unexpected(std::move(path.error()));
  auto bytes = app_data.files.read_whole(*path);
  if (!bytes) return std::unexpected("could not read SMTP settings: " + bytes.error());
  if (!*bytes) return std::optional<SmtpConfig>();
  if (!utf8::is_valid(**bytes)) return std::unexpected(std::string("could not read SMTP settings: stream did not contain valid UTF-8"));
  auto config = parse_smtp_config_file(**bytes);
  if (!config) return std::unexpected("SMTP settings file is damaged: " + config.error());
  return std::optional<SmtpConfig>(std::move(*config));
}

std::expected<void, std::string> validate_smtp_config(const SmtpConfig& config) {
  bool host_ok = utf8::is_valid(config.host);
  if (host_ok) {
    const std::string_view host = text::trim(config.host);
    host_ok = !host.empty() && host.find('/') == std::string_view::npos &&
              text::for_each_code_point(host, [](char32_t c) { return !text::is_white_space(c); });
  }
  if (!host_ok) return std::unexpected("Enter the mail server host name, e.g. " + std::string(kExampleHost));
  if (config.port == 0) return std::unexpected(std::string("Enter the mail server port, e.g. 587 or 465"));
  if (auto mailbox = build_mailbox(config.from_name, config.from_address); !mailbox) return std::unexpected(std::move(mailbox.error()));
  return {};
}

}  // namespace vorn::smtp
