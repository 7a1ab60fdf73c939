#include "call/call.h"

#include "support/json.h"
#include "support/text.h"
#include "support/utf8.h"

namespace vorn {

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    if (deliver_) fail("command task ended without a reply");
    deliver_ = std::exchange(other.deliver_, nullptr);
  }
  return *this;
}

Responder::~Responder() {
  if (deliver_) fail("command task ended without a reply");
}

// Every reply and failure text passes here on its way to the page, so this is
// the one place that makes it valid UTF-8: a service's text may carry bytes
// from outside (a mail server's reply, a name SQL made from a blob), and the
// page's JSON reader refuses what is not UTF-8. Each maximal malformed
// subpart becomes U+FFFD, as everywhere in the host; a valid reply is only
// scanned, never copied.
void Responder::send(Reply r) {
  if (!deliver_) return;
  r.json = utf8::repaired(std::move(r.json));
  auto deliver = std::move(deliver_);
  deliver_ = nullptr;
  deliver(std::move(r));
}

void Responder::ok(std::string json) { send(Reply{true, std::move(json)}); }

void Responder::fail(std::string_view text) {
  std::string json;
  json.reserve(text.size() + 2);
  json::append_string(json, text);
  send(Reply{false, std::move(json)});
}

std::move_only_function<void(std::expected<std::expected<void, std::string>, std::string>)> reply_null_or_failure(
    Responder reply, std::string_view died_prefix) {
  return [reply = std::move(reply), died_prefix = std::string(died_prefix)](
             std::expected<std::expected<void, std::string>, std::string> result) mutable {
    if (!result) {
      reply.fail(died_prefix + result.error());
    } else if (!*result) {
      reply.fail(result->error());
    } else {
      reply.ok("null");
    }
  };
}

const std::string* Call::header(std::string_view header_name) const {
  for (const auto& [k, v] : headers) {
    if (text::equal_ignoring_ascii_case(k, header_name)) return &v;
  }
  return nullptr;
}

}  // namespace vorn
