// Port: the list of printers this user can print to.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace vorn::platform {

class PrinterList {
 public:
  virtual ~PrinterList() = default;

  // Every printer the spooler lists for this user, local queues and
  // connections to shared ones, in the spooler's own order, repeats included.
  // An entry the spooler lists without a name is none. Names are UTF-8 as far
  // as the platform delivers them (callers repair what is not). A failure is a
  // Windows-style error number. Thread-safe: calls may overlap.
  virtual std::expected<std::vector<std::optional<std::string>>, std::uint32_t> printer_names() const = 0;
};

}  // namespace vorn::platform
