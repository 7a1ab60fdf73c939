#include "platform/file_size_limit.h"

#include <csignal>

namespace vorn::platform {

void fail_writes_past_file_size_limit() noexcept { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace vorn::platform
