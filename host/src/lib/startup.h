// The start-up step that builds the generated context on its own thread.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "lib/context.h"

namespace vorn {

inline constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;
inline constexpr const char* kContextThreadName = "gen-context";

// Runs make (normally generate_context) on a thread named for its job with a
// stack of exactly 8 MiB, joins it at once and hands its value over. The
// context holds large tables; building it away from the main thread keeps the
// main thread's small stack out of it. The error is what goes to standard
// error: "unable to create thread with 8MiB stack: ..." when the thread cannot
// start, or the escaping error's own message followed by a line saying that
// the context failed.
std::expected<GeneratedContext, std::string> generate_context_on_thread(GeneratedContext (*make)() = generate_context);

}  // namespace vorn
