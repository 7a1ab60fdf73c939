// The byte stream under the SMTP dialogue: a TCP connection that is TLS from
// the first byte or is switched to TLS by STARTTLS, with a time limit on each
// connection attempt, read and write.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "smtp/smtp_error.h"

namespace vorn::smtp {

class TlsConfig;

// One connection. Not thread-safe; used by one exchange at a time.
class Transport {
 public:
  virtual ~Transport() = default;

  // Resolves host and connects to each address in turn, each attempt bounded
  // by the time limit; the first that accepts is used. Fails with a
  // "Connection error".
  virtual std::expected<void, SmtpError> connect(const std::string& host, std::uint16_t port) = 0;

  // Reads what is available, at most buf.size() bytes; 0 means the peer
  // closed the connection. Fails with a "network error" (the time limit
  // included) or, after close(), "transport has been shut down".
  virtual std::expected<std::size_t, SmtpError> read(std::span<char> buf) = 0;

  // Writes all bytes, failing as read does.
  virtual std::expected<void, SmtpError> write(std::string_view bytes) = 0;

  // Wraps the connection in TLS for the server name given at creation. The
  // handshake happens with the next read or write. Fails with a "Connection
  // error" when the server name is neither a DNS name nor an IP address.
  virtual std::expected<void, SmtpError> start_tls() = 0;

  // Closes the connection (sending TLS close_notify when it is up).
  virtual void close() = 0;
};

// A TCP transport whose TLS verifies the server against `tls`'s roots and
// `server_name` (a DNS name matched against the certificate's names, or an
// IP address matched against its address entries).
std::unique_ptr<Transport> make_tcp_transport(std::shared_ptr<const TlsConfig> tls, std::string server_name,
                                              std::chrono::milliseconds timeout);

}  // namespace vorn::smtp
