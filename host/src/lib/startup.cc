#include "lib/startup.h"

#include <cstring>
#include <exception>
#include <optional>

#include "support/stack_thread.h"

namespace vorn {

std::expected<GeneratedContext, std::string> generate_context_on_thread(GeneratedContext (*make)()) {
  std::optional<GeneratedContext> context;
  std::string failure;
  auto started = run_on_stack_thread(kContextThreadName, kContextStackBytes, [&] {
    try {
      context.emplace(make());
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown error";
    }
  });
  if (!started) {
    const int e = started.error();
    return std::unexpected("unable to create thread with 8MiB stack: " + std::string(std::strerror(e)) + " (os error " +
                           std::to_string(e) + ")");
  }
  if (!context) return std::unexpected(failure + "\nthe generated context failed during its creation");
  return std::move(*context);
}

}  // namespace vorn
