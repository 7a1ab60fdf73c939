#include "call/args.h"

namespace vorn {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  std::string s = "invalid args `";
  s.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return s;
}

std::string missing_key(std::string_view key, std::string_view command) {
  std::string reason = "command ";
  reason.append(command).append(" missing required key ").append(key);
  return invalid_args(key, command, reason);
}

std::string bytes_payload(std::string_view key, std::string_view command) {
  std::string reason = "command ";
  reason.append(command).append(" expected a value for key ").append(key).append(" but the IPC call used a bytes payload");
  return invalid_args(key, command, reason);
}

namespace detail {

std::optional<std::string> check_body(std::string_view body, std::string_view command,
                                      std::span<const std::string_view> keys) {
  // The quick check decides; the positioned one runs only to word a refusal.
  if (json::well_formed(body)) return std::nullopt;
  auto fault = json::check_text(body);
  if (!fault) return std::nullopt;
  std::string_view key = keys.front();
  if (fault->member) {
    for (std::string_view k : keys) {
      if (k == *fault->member) key = k;
    }
  }
  return invalid_args(key, command, json::at_position(fault->reason, body, fault->offset));
}

simdjson::ondemand::parser& thread_parser() {
  // One parser per worker thread keeps its buffers between calls.
  thread_local simdjson::ondemand::parser parser;
  return parser;
}

}  // namespace detail

}  // namespace vorn
