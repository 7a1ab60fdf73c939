#include "platform/standard_streams.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace vorn::platform {

void set_binary_stdout() noexcept {
  // Fails only for a descriptor that is not open, and then nothing is
  // written anyway.
  _setmode(_fileno(stdout), _O_BINARY);
}

}  // namespace vorn::platform
