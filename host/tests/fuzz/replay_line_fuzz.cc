// bridge-replay's line reader: one input line into a call or a page request.
//
// Invariants: the id of a line that reads is JSON on its own, so every reply
// that carries it is JSON; a page request carries no command name.
#include <string>

#include "fuzz_support.h"
#include "support/json_check.h"
#include "tools/replay_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorn;
  std::string text(fuzz::as_text(data, size));
  auto line = replay::read_line(text);
  if (!line) return 0;
  fuzz::require(json::well_formed(line->id), "the id is JSON", line->id);
  if (line->page) fuzz::require(line->call.name.empty(), "a page request carries no command name", line->call.name);
  return 0;
}
