#include "platform/standard_streams.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace vorn::platform {

void set_binary_stdio() noexcept {
  // Fails only for a descriptor that is not open, and then nothing passes
  // through it anyway.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

}  // namespace vorn::platform
