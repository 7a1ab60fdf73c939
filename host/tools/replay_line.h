// bridge-replay's input, apart from the tool: one line holding one JSON
// object, read into a command call or a page request.
//
//   {"id": any, "cmd": name, "args": value}            JSON form (args absent: {})
//   {"id": any, "cmd": name, "raw": base64}             raw form
//   {"id": any, "page": address}                        a page request
//
// with optional "headers" ({name: text}) and "origin" (default: the page
// origin). Members with other names are skipped. A line holds one object and
// nothing after it but white space.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "call/call.h"

namespace vorn::replay {

struct Line {
  // The id's JSON text, written back as it stands in each reply to the line.
  std::string id = "null";
  // The call; for a page request only its origin and headers are set.
  Call call;
  // The address of a page request.
  std::optional<std::string> page;
};

// The line read, or why it is malformed. `text` gets room for the parser's
// padding, so that reading copies nothing.
std::expected<Line, std::string> read_line(std::string& text);

}  // namespace vorn::replay
