#include "platform/standard_streams.h"

namespace vorn::platform {

// The C library here makes no difference between text and bytes.
void set_binary_stdio() noexcept {}

}  // namespace vorn::platform
