#include "support/secret_json.h"

#include <cstring>

#include "support/json_check.h"
#include "support/utf8.h"

namespace vorn::json {

namespace {

// Counts the decoded bytes; the first pass, so the secret's buffer is sized
// once and never regrown (a regrown buffer leaves a copy behind).
struct Measure {
  std::size_t size = 0;
  void bytes(std::string_view s) { size += s.size(); }
  void code_point(char32_t c) { size += utf8::encoded_length(c); }
};

struct Fill {
  char* at;
  void bytes(std::string_view s) {
    std::memcpy(at, s.data(), s.size());
    at += s.size();
  }
  void code_point(char32_t c) { at = utf8::encode(at, c); }
};

// Decodes the text between a JSON string's quotes (already valid UTF-8).
// Fails with the parser's error for a bad escape or a raw control character.
template <class Sink>
simdjson::error_code decode(std::string_view s, Sink& sink) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t run = i;
    while (run < s.size() && s[run] != '\\') {
      if (static_cast<unsigned char>(s[run]) < 0x20) return simdjson::UNESCAPED_CHARS;
      ++run;
    }
    sink.bytes(s.substr(i, run - i));
    i = run;
    if (i == s.size()) break;
    if (i + 1 == s.size()) return simdjson::STRING_ERROR;
    const char e = s[i + 1];
    i += 2;
    switch (e) {
      case '"': sink.bytes("\""); continue;
      case '\\': sink.bytes("\\"); continue;
      case '/': sink.bytes("/"); continue;
      case 'b': sink.bytes("\b"); continue;
      case 'f': sink.bytes("\f"); continue;
      case 'n': sink.bytes("\n"); continue;
      case 'r': sink.bytes("\r"); continue;
      case 't': sink.bytes("\t"); continue;
      case 'u': break;
      default: return simdjson::STRING_ERROR;
    }
    const long c = read_unicode_escape(s, i);
    if (c < 0) return simdjson::STRING_ERROR;
    sink.code_point(static_cast<char32_t>(c));
  }
  return simdjson::SUCCESS;
}

// The text between the quotes of a string token (the token runs from its
// opening quote to the next structural character).
std::string_view string_content(std::string_view token) {
  std::size_t i = 1;
  while (i < token.size() && token[i] != '"') i += token[i] == '\\' ? 2 : 1;
  return token.substr(1, std::min(i, token.size()) - 1);
}

}  // namespace

Read<SecretString> read_secret_string(value& v) {
  simdjson::ondemand::json_type type;
  if (auto e = v.type().get(type)) return std::unexpected(parse_error(e));
  if (type != simdjson::ondemand::json_type::string) return std::unexpected(mismatch(v, "a string"));
  const std::string_view token = v.raw_json_token();
  // Moves past the string without unescaping it into the parser's buffer.
  simdjson::ondemand::raw_json_string ignored;
  if (auto e = v.get_raw_json_string().get(ignored)) return std::unexpected(parse_error(e));
  const std::string_view content = string_content(token);
  Measure measure;
  if (auto e = decode(content, measure)) return std::unexpected(parse_error(e));
  SecretString out = SecretString::zeroed(measure.size);
  Fill fill{out.data()};
  decode(content, fill);
  return out;
}

void wipe_parser_strings(simdjson::ondemand::parser& parser) {
  if (parser.capacity() == 0) return;
  // Every document's strings are decoded from the start of the buffer on, so
  // an empty string shows where it starts. A document's decoded strings are
  // no longer than the document, plus one block past the last of them.
  const simdjson::padded_string empty(std::string_view("\"\""));
  simdjson::ondemand::document doc;
  std::string_view start;
  if (parser.iterate(empty).get(doc) || doc.get_string().get(start)) return;
  secure_zero(const_cast<char*>(start.data()), parser.capacity() + simdjson::SIMDJSON_PADDING);
}

}  // namespace vorn::json
