// A host command call as the router receives it, and its one-shot reply.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/headers.h"

namespace vorn {

// What the page receives: success with the JSON text of the result, or
// failure with the JSON text of the failure value (always a string here).
struct Reply {
  bool ok;
  std::string json;
};

// Holds the delivery of exactly one reply. A second answer is ignored; a
// responder dropped without answering (a task that died) answers with a short
// failure text, so the page is never left waiting. What it delivers is valid
// UTF-8 whatever it was given: each maximal malformed subpart becomes U+FFFD.
// Move-only.
class Responder {
 public:
  Responder() = default;
  explicit Responder(std::move_only_function<void(Reply)> deliver) : deliver_(std::move(deliver)) {}
  // The moved-from responder is left answered: it never replies.
  Responder(Responder&& other) noexcept : deliver_(std::exchange(other.deliver_, nullptr)) {}
  Responder& operator=(Responder&& other) noexcept;
  ~Responder();

  // Success with already-formed JSON text.
  void ok(std::string json);
  // Failure with a plain-text message; it is sent as a JSON string.
  void fail(std::string_view text);
  bool answered() const { return !deliver_; }

 private:
  void send(Reply r);
  std::move_only_function<void(Reply)> deliver_;
};

// The answer of a command whose blocking job ends with success and no value,
// or a failure text: to be passed as `done` to TaskRuntime::run_blocking.
// Replies null, the job's own failure text, or, when the job died,
// `died_prefix` followed by the runtime's description ("print task failed: ").
std::move_only_function<void(std::expected<std::expected<void, std::string>, std::string>)> reply_null_or_failure(
    Responder reply, std::string_view died_prefix);

enum class BodyForm { kJson, kRaw };

struct Call {
  std::string name;
  BodyForm form = BodyForm::kJson;
  // The JSON text of the argument object, or the raw bytes.
  std::string body = "{}";
  // Header names as sent; looked up without regard to ASCII case.
  Headers headers;
  // Origin of the calling page ("scheme://host[:port]").
  std::string origin;
  Responder reply;

  // The first header with this name (ASCII case-insensitive), or nullptr.
  const std::string* header(std::string_view header_name) const;
};

}  // namespace vorn
