#include "tools/replay_line.h"

#include <simdjson.h>

#include "call/configuration.h"
#include "support/base64.h"
#include "support/json.h"

namespace vorn::replay {

namespace {

using Failure = std::unexpected<std::string>;

}  // namespace

std::expected<Line, std::string> read_line(std::string& text) {
  simdjson::ondemand::parser parser;
  text.reserve(text.size() + simdjson::SIMDJSON_PADDING);
  simdjson::ondemand::document doc;
  simdjson::ondemand::object obj;
  if (auto e = parser.iterate(simdjson::padded_string_view(text)).get(doc)) return Failure(json::parse_error(e));
  // The reader stops at the end of the first value; anything after it but
  // white space (a second object run on, say) makes the line malformed.
  std::string_view first;
  if (auto e = doc.raw_json().get(first)) return Failure(json::parse_error(e));
  const auto end = static_cast<std::size_t>(first.data() - text.data()) + first.size();
  if (end < text.size() && std::string_view(text).substr(end).find_first_not_of(" \t\r\n") != std::string_view::npos) {
    return Failure(json::parse_error(simdjson::TRAILING_CONTENT));
  }
  doc.rewind();
  if (doc.get_object().get(obj)) return Failure("a line must be a JSON object");
  Line line;
  Call& call = line.call;
  bool have_cmd = false, have_args = false, have_raw = false;
  call.origin = std::string(kPageOrigin);
  for (auto field : obj) {
    std::string_view key;
    json::value val;
    if (field.unescaped_key().get(key) || field.value().get(val)) return Failure("unreadable member");
    if (key == "id") {
      auto raw = json::raw_text(val);
      if (!raw) return Failure("unreadable id");
      // The parser takes a number or a literal up to the next separator and
      // leaves the rest of the line's syntax to whoever reads the values, and
      // the id is written back as it stands: a byte beside its value (a raw
      // control byte, say) would make every reply to the line no JSON.
      if (auto fault = json::check_text(*raw)) {
        const auto at = static_cast<std::size_t>(raw->data() - text.data()) + fault->offset;
        return Failure("id is not JSON: " + json::at_position(fault->reason, text, at));
      }
      line.id = *raw;
    } else if (key == "cmd") {
      auto s = json::read_string(val);
      if (!s) return Failure("cmd: " + s.error());
      call.name = std::move(*s);
      have_cmd = true;
    } else if (key == "args") {
      auto raw = json::raw_text(val);
      if (!raw) return Failure("unreadable args");
      call.form = BodyForm::kJson;
      // Room for the parser's padding, so reading the arguments copies nothing.
      call.body.reserve(raw->size() + simdjson::SIMDJSON_PADDING);
      call.body.assign(*raw);
      have_args = true;
    } else if (key == "raw") {
      auto s = json::read_string(val);
      std::optional<std::string> bytes;
      if (s) bytes = base64::decode(*s);
      if (!bytes) return Failure("raw must be base64 text");
      call.form = BodyForm::kRaw;
      call.body = std::move(*bytes);
      have_raw = true;
    } else if (key == "headers") {
      simdjson::ondemand::object headers;
      if (val.get_object().get(headers)) return Failure("headers must be an object");
      for (auto h : headers) {
        std::string_view name;
        json::value hv;
        if (h.unescaped_key().get(name) || h.value().get(hv)) return Failure("unreadable header");
        std::string header_name(name);
        auto v = json::read_string(hv);
        if (!v) return Failure("header values must be text");
        call.headers.emplace_back(std::move(header_name), std::move(*v));
      }
    } else if (key == "page") {
      auto s = json::read_string(val);
      if (!s) return Failure("page must be text");
      line.page = std::move(*s);
    } else if (key == "origin") {
      auto s = json::read_string(val);
      if (!s) return Failure("origin must be text");
      call.origin = std::move(*s);
    }
  }
  if (line.page) {
    if (have_cmd) return Failure("cmd and page exclude each other");
    return line;
  }
  if (!have_cmd) return Failure("missing cmd");
  if (have_args && have_raw) return Failure("args and raw exclude each other");
  return line;
}

}  // namespace vorn::replay
