// How a failure of the operating system is quoted in failure texts:
// "{the system's message} (os error {code})". Every service writes it through
// these, so the form is the same everywhere; the platform layer supplies the
// message for its own error numbers.
#pragma once

#include <string>
#include <system_error>

namespace vorn::platform {

// For an error code of any category, as the standard library's file calls
// report them. Not for Windows: MinGW's library reports the C library's
// numbers there, so code that runs on Windows quotes the system's own number
// through the overload below.
inline std::string os_error_text(std::error_code ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

// For an error number of the platform's own kind: errno on Linux, a Windows
// error number on Windows.
std::string os_error_text(int code);

// The calling thread's last error number of the platform's own kind, read
// right after the call that failed.
int last_os_error();

}  // namespace vorn::platform
