// TCP and TLS for mail delivery over POSIX sockets and OpenSSL.
//
// Sockets are non-blocking; every wait for progress is a poll() bounded by the
// time limit, so a silent server costs at most one limit per step. OpenSSL
// writes with write(2), which raises SIGPIPE on a closed connection: SIGPIPE
// is blocked on the calling thread around every TLS call and a signal raised
// meanwhile is consumed, so a vanished server is a "network error" and never
// ends the process.
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "smtp/tls.h"
#include "smtp/transport.h"

namespace vorn::smtp {

namespace {

std::string os_error(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

SmtpError network(std::string detail) { return SmtpError{SmtpErrorKind::kNetwork, std::move(detail)}; }

class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~SigpipeBlock() {
    if (!was_pending_) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        timespec zero{};
        sigtimedwait(&pipe_, nullptr, &zero);
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t pipe_, old_;
  bool was_pending_ = false;
};

class TcpTransport final : public Transport {
 public:
  TcpTransport(std::shared_ptr<const TlsConfig> tls, std::string server_name, std::chrono::milliseconds timeout)
      : tls_(std::move(tls)), server_name_(std::move(server_name)), timeout_(timeout) {}
  ~TcpTransport() override { close(); }

  std::expected<void, SmtpError> connect(const std::string& host, std::uint16_t port) override {
    if (closed_) return std::unexpected(shut_down());
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    if (int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list); rc != 0) {
      std::string why = rc == EAI_SYSTEM ? os_error(errno) : gai_strerror(rc);
      return std::unexpected(SmtpError{SmtpErrorKind::kConnection, "could not resolve '" + host + "': " + why});
    }
    std::string last = "no address to connect to";
    for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
      int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
      if (fd < 0) {
        last = os_error(errno);
        continue;
      }
      if (auto r = connect_one(fd, ai); r) {
        fd_ = fd;
        break;
      } else {
        last = r.error();
        ::close(fd);
      }
    }
    freeaddrinfo(list);
    if (fd_ < 0) return std::unexpected(SmtpError{SmtpErrorKind::kConnection, last});
    return {};
  }

  std::expected<std::size_t, SmtpError> read(std::span<char> buf) override {
    if (closed_ || fd_ < 0) return std::unexpected(shut_down());
    if (buf.empty()) return 0;
    for (;;) {
      if (ssl_ != nullptr) {
        SigpipeBlock block;
        ERR_clear_error();
        std::size_t n = 0;
        if (SSL_read_ex(ssl_, buf.data(), buf.size(), &n) == 1) return n;
        const int err = SSL_get_error(ssl_, 0);
        if (err == SSL_ERROR_ZERO_RETURN) return 0;
        if (auto w = wait_tls(err); !w) return std::unexpected(w.error());
      } else {
        ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(network(os_error(errno)));
        if (auto w = wait(POLLIN); !w) return std::unexpected(w.error());
      }
    }
  }

  std::expected<void, SmtpError> write(std::string_view bytes) override {
    if (closed_ || fd_ < 0) return std::unexpected(shut_down());
    while (!bytes.empty()) {
      if (ssl_ != nullptr) {
        SigpipeBlock block;
        ERR_clear_error();
        std::size_t n = 0;
        if (SSL_write_ex(ssl_, bytes.data(), bytes.size(), &n) == 1) {
          bytes.remove_prefix(n);
          continue;
        }
        if (auto w = wait_tls(SSL_get_error(ssl_, 0)); !w) return std::unexpected(w.error());
      } else {
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n >= 0) {
          bytes.remove_prefix(static_cast<std::size_t>(n));
          continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(network(os_error(errno)));
        if (auto w = wait(POLLOUT); !w) return std::unexpected(w.error());
      }
    }
    return {};
  }

  std::expected<void, SmtpError> start_tls() override {
    if (closed_ || fd_ < 0) return std::unexpected(shut_down());
    const ServerNameKind kind = classify_server_name(server_name_);
    if (kind == ServerNameKind::kInvalid) {
      return std::unexpected(SmtpError{SmtpErrorKind::kConnection, "domain isn't a valid DNS name"});
    }
    ERR_clear_error();
    SSL* ssl = SSL_new(tls_->context());
    if (ssl == nullptr) return std::unexpected(network(tls_error_text("could not start TLS")));
    bool ok = SSL_set_fd(ssl, fd_) == 1;
    if (ok && kind == ServerNameKind::kDnsName) {
      // Server name indication, and the certificate must name this host.
      ok = SSL_set_tlsext_host_name(ssl, server_name_.c_str()) == 1 && SSL_set1_host(ssl, server_name_.c_str()) == 1;
      if (ok) SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    } else if (ok) {
      // No SNI for an address; the certificate must list the address itself.
      ok = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), server_name_.c_str()) == 1;
    }
    if (!ok) {
      SSL_free(ssl);
      return std::unexpected(network(tls_error_text("could not start TLS")));
    }
    SSL_set_connect_state(ssl);
    ssl_ = ssl;
    return {};
  }

  void close() override {
    if (closed_) return;
    closed_ = true;
    if (ssl_ != nullptr) {
      // One attempt at close_notify; the peer's answer is not awaited.
      if (SSL_is_init_finished(ssl_)) {
        SigpipeBlock block;
        SSL_shutdown(ssl_);
      }
      SSL_free(ssl_);
      ssl_ = nullptr;
    }
    ERR_clear_error();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  static SmtpError shut_down() { return SmtpError{SmtpErrorKind::kShutdown, ""}; }

  std::expected<void, std::string> connect_one(int fd, const addrinfo* ai) {
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) return {};
    if (errno != EINPROGRESS && errno != EINTR) return std::unexpected(os_error(errno));
    pollfd p{fd, POLLOUT, 0};
    int rc;
    do {
      rc = ::poll(&p, 1, static_cast<int>(timeout_.count()));
    } while (rc < 0 && errno == EINTR);
    if (rc == 0) return std::unexpected(std::string("connection timed out"));
    if (rc < 0) return std::unexpected(os_error(errno));
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return std::unexpected(os_error(errno));
    if (err != 0) return std::unexpected(os_error(err));
    return {};
  }

  // Waits until the socket is ready for `events`, at most the time limit.
  std::expected<void, SmtpError> wait(short events) {
    pollfd p{fd_, events, 0};
    int rc;
    do {
      rc = ::poll(&p, 1, static_cast<int>(timeout_.count()));
    } while (rc < 0 && errno == EINTR);
    if (rc == 0) return std::unexpected(network("timed out after " + std::to_string(timeout_.count()) + " ms"));
    if (rc < 0) return std::unexpected(network(os_error(errno)));
    return {};
  }

  // After a TLS call that did not complete: waits when it only needs the
  // socket, else turns the failure into a network error.
  std::expected<void, SmtpError> wait_tls(int err) {
    if (err == SSL_ERROR_WANT_READ) return wait(POLLIN);
    if (err == SSL_ERROR_WANT_WRITE) return wait(POLLOUT);
    std::string detail;
    if (err == SSL_ERROR_SYSCALL) {
      detail = errno != 0 ? os_error(errno) : std::string("the server closed the connection during TLS");
      detail = tls_error_text(detail);
    } else {
      detail = tls_error_text("TLS failure");
    }
    const long verify = SSL_get_verify_result(ssl_);
    if (!SSL_is_init_finished(ssl_) && verify != X509_V_OK) {
      detail += ": " + std::string(X509_verify_cert_error_string(verify));
    }
    return std::unexpected(network(detail));
  }

  std::shared_ptr<const TlsConfig> tls_;
  std::string server_name_;
  std::chrono::milliseconds timeout_;
  int fd_ = -1;
  SSL* ssl_ = nullptr;
  bool closed_ = false;
};

}  // namespace

std::unique_ptr<Transport> make_tcp_transport(std::shared_ptr<const TlsConfig> tls, std::string server_name,
                                              std::chrono::milliseconds timeout) {
  return std::make_unique<TcpTransport>(std::move(tls), std::move(server_name), timeout);
}

}  // namespace vorn::smtp
