// Port: hand an address to the user's default handler for it (the browser for
// an https address). No shell is involved.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vorn::platform {

class LinkOpener {
 public:
  virtual ~LinkOpener() = default;
  // Opens the address; the error is the system's own text. Thread-safe.
  virtual std::expected<void, std::string> open(std::string_view address) = 0;
};

}  // namespace vorn::platform
