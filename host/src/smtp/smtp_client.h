// The SMTP client of mail delivery: one call connects, greets, secures,
// authenticates, sends one message and quits.
//
// The dialogue is fixed: EHLO only (no HELO fallback) with the loopback
// literal as greeting name; TLS from the first byte or a required STARTTLS
// (never plain text); AUTH PLAIN, else AUTH LOGIN; MAIL FROM, RCPT TO, DATA
// with dot-stuffing; QUIT.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "smtp/smtp_error.h"
#include "smtp/tls.h"
#include "smtp/transport.h"
#include "support/secret.h"

namespace vorn::smtp {

// Limit on each connection attempt, read and write of a delivery.
inline constexpr std::chrono::milliseconds kNetworkTimeout = std::chrono::seconds(20);

// Name sent with EHLO: the host announces no name of its own.
inline constexpr std::string_view kGreetingName = "[127.0.0.1]";

enum class TlsMode {
  kImplicit,  // TLS from the first byte
  kStartTls,  // plain greeting, then STARTTLS before anything else is sent
};

// A login; the password's bytes are zeroed when it is released.
struct Credentials {
  std::string username;
  SecretString password;
};

struct ClientSettings {
  std::string host;  // resolved for connecting, and the TLS server name
  std::uint16_t port = 0;
  TlsMode mode = TlsMode::kStartTls;
  std::chrono::milliseconds timeout = kNetworkTimeout;
  std::optional<Credentials> credentials;  // none: no authentication
};

struct Envelope {
  std::string from;  // reverse path
  std::string to;    // the one forward path
};

// A complete server reply: its code and the text of each line.
struct SmtpReply {
  int code = 0;
  std::vector<std::string> lines;
};

// A complete reply and the number of bytes it took; std::nullopt while more
// bytes are needed; a "response error" when the lines are not an SMTP reply.
using ReplyParse = std::expected<std::optional<std::pair<SmtpReply, std::size_t>>, SmtpError>;

// Parses one complete reply from the front of `data`.
ReplyParse parse_reply(std::string_view data);

// Parses one reply from a buffer that grows at its end between calls, so that
// each byte is examined once however the server paces the reply: complete
// lines are checked and kept as they arrive, and the search for the next line
// end resumes where the previous call stopped. (Parsing the whole buffer
// again after every read costs the square of the reply's length when a
// server sends it a byte at a time.) The result of each call is what
// parse_reply gives for the same bytes. After a reply or an error the reader
// starts afresh at the front of the next buffer it is given.
class ReplyReader {
 public:
  // `data` holds every byte given to the calls since the last reply, in the
  // same place, followed by any new ones.
  ReplyParse read(std::string_view data);

 private:
  SmtpReply reply_;          // the lines taken so far
  std::size_t line_ = 0;     // where the first line not yet taken begins
  std::size_t scanned_ = 0;  // bytes already searched for a line end
};

// The DATA payload: lines beginning with "." get a second one, the message
// ends with CRLF, then the terminating ".".
std::string dot_stuff(std::string_view message);

class SmtpClient {
 public:
  using TransportFactory = std::function<std::unique_ptr<Transport>(
      std::shared_ptr<const TlsConfig> tls, std::string server_name, std::chrono::milliseconds timeout)>;

  // Builds the TLS configuration for the roots; opens nothing. Fails with a
  // "tls error" when the configuration cannot be built.
  static std::expected<SmtpClient, SmtpError> create(ClientSettings settings,
                                                     const TrustRoots& roots = TrustRoots::built_in(),
                                                     TransportFactory factory = make_tcp_transport);

  // Logs in with these credentials before sending.
  void set_credentials(Credentials credentials) { settings_.credentials = std::move(credentials); }

  // Delivers one message over one new connection and closes it. Returns the
  // server's reply to the message's data, or why the delivery failed.
  std::expected<SmtpReply, SmtpError> send(const Envelope& envelope, std::string_view message);

 private:
  SmtpClient(ClientSettings settings, std::shared_ptr<const TlsConfig> tls, TransportFactory factory)
      : settings_(std::move(settings)), tls_(std::move(tls)), factory_(std::move(factory)) {}

  ClientSettings settings_;
  std::shared_ptr<const TlsConfig> tls_;
  TransportFactory factory_;
};

}  // namespace vorn::smtp
