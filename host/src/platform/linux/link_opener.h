// Opens addresses through GIO's default handler for the address's scheme.
#pragma once

#include "platform/link_opener.h"

namespace vorn::platform {

class GioLinkOpener final : public LinkOpener {
 public:
  std::expected<void, std::string> open(std::string_view address) override;
};

}  // namespace vorn::platform
