// Port: the operating system's random number generator.
#pragma once

#include <cstdint>

namespace vorn::platform {

class RandomSource {
 public:
  virtual ~RandomSource() = default;

  // 64 uniformly random bits from a cryptographically secure generator.
  // Thread-safe. A generator that cannot deliver throws std::runtime_error
  // whose text names the step and the cause; it never returns weak bits.
  virtual std::uint64_t next_u64() = 0;
};

}  // namespace vorn::platform
