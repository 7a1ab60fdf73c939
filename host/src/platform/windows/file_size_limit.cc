#include "platform/file_size_limit.h"

namespace vorn::platform {

// Windows has no signal for a write past a limit: such a write fails.
void fail_writes_past_file_size_limit() noexcept {}

}  // namespace vorn::platform
