// TCP connections for a protocol that runs over them (mail delivery), with
// time limits. Non-blocking underneath: transfers never wait, and the caller
// waits for readiness with a limit of its own choosing.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace vorn::platform {

// Fixed causes of a failed connection, the same on every platform.
inline constexpr std::string_view kConnectTimedOut = "connection timed out";
inline constexpr std::string_view kNoAddress = "no address to connect to";

// Outcome of one non-blocking transfer.
struct Transfer {
  std::size_t bytes = 0;     // moved
  bool would_block = false;  // nothing can move now: wait, then try again
  int error = 0;             // the platform's error number when the call failed; 0 when it did not
};

enum class Readiness { kReadable, kWritable };

// One connected socket, closed when destroyed. Not thread-safe; one user.
class TcpConnection {
 public:
  virtual ~TcpConnection() = default;

  // Reads what is available, at most buf.size() bytes. 0 bytes, without
  // would_block or error: the peer closed the connection.
  virtual Transfer receive(std::span<char> buf) = 0;

  // Writes what the system takes now, at most all of bytes. A connection the
  // peer closed is an error, never a signal to the process.
  virtual Transfer send(std::string_view bytes) = 0;

  // Waits until a transfer in that direction can make progress, at most
  // `limit`. False when the limit passed; the error is the platform's error
  // number.
  virtual std::expected<bool, int> wait(Readiness what, std::chrono::milliseconds limit) = 0;
};

struct ConnectError {
  // True when the host name could not be resolved; else no address accepted.
  bool resolving = false;
  // The system's reason ("{message} (os error {code})", the resolver's own
  // text, kConnectTimedOut or kNoAddress): of the resolver, or of the last
  // address tried.
  std::string cause;
};

// Resolves the host and connects to each of its addresses in turn, each
// attempt bounded by `limit`; the first that accepts is used. The system's
// resolver reads a name only up to its first NUL, so a host holding one would
// reach the server that its first part names: such a name is never handed to
// it, and fails as a name that does not resolve, with this system's cause.
std::expected<std::unique_ptr<TcpConnection>, ConnectError> tcp_connect(const std::string& host, std::uint16_t port,
                                                                       std::chrono::milliseconds limit);

}  // namespace vorn::platform
