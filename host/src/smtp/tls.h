// The TLS client configuration of mail delivery: TLS 1.2 or newer, the
// server certificate verified against a fixed set of root certificates (the
// built-in public roots, never the system store), and the server name rule.
#pragma once

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

typedef struct ssl_ctx_st SSL_CTX;

namespace vorn::smtp {

// The public root certificates built into the program, DER-encoded.
std::span<const std::span<const unsigned char>> builtin_root_certificates();

// Where the trusted roots come from: the built-in set, or PEM text (tests
// hand in the root of a test authority this way).
struct TrustRoots {
  static TrustRoots built_in() { return TrustRoots{}; }
  static TrustRoots from_pem(std::string pem) { return TrustRoots{std::move(pem)}; }
  std::string pem;  // empty: the built-in set
};

// An immutable client context, safe to share between threads.
class TlsConfig {
 public:
  // Fails with the TLS library's reason (for example roots that do not parse).
  static std::expected<std::shared_ptr<const TlsConfig>, std::string> create(const TrustRoots& roots);

  ~TlsConfig();
  TlsConfig(const TlsConfig&) = delete;
  TlsConfig& operator=(const TlsConfig&) = delete;

  SSL_CTX* context() const { return ctx_; }

 private:
  explicit TlsConfig(SSL_CTX* ctx) : ctx_(ctx) {}
  SSL_CTX* ctx_;
};

// How a host name serves as TLS server name: an IP address (matched against
// the certificate's address entries, no SNI), a DNS name (SNI and name
// matching), or neither.
enum class ServerNameKind { kIpAddress, kDnsName, kInvalid };
ServerNameKind classify_server_name(std::string_view host);

// The most recent TLS library errors of this thread as one text, clearing them.
std::string tls_error_text(std::string_view fallback);

}  // namespace vorn::smtp
