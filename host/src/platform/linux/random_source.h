// The kernel's generator through getrandom(2).
#pragma once

#include "platform/random_source.h"

namespace vorn::platform {

class KernelRandom final : public RandomSource {
 public:
  std::uint64_t next_u64() override;
};

}  // namespace vorn::platform
