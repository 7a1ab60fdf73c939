// TCP connections over POSIX sockets: non-blocking, waits through poll(2),
// writes with MSG_NOSIGNAL so that a vanished peer never raises SIGPIPE.
#include "platform/tcp_connection.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.h"

namespace vorn::platform {

namespace {

// The transfer that a failed call with errno `e` reports.
Transfer failed(int e) {
  if (e == EAGAIN || e == EWOULDBLOCK) return Transfer{.would_block = true};
  return Transfer{.error = e};
}

// poll(2) on one socket, again after a signal; 0 when the limit passed.
int poll_one(int fd, short events, std::chrono::milliseconds limit) {
  pollfd p{fd, events, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, static_cast<int>(limit.count()));
  } while (rc < 0 && errno == EINTR);
  return rc;
}

class PosixTcpConnection final : public TcpConnection {
 public:
  explicit PosixTcpConnection(int fd) : fd_(fd) {}
  ~PosixTcpConnection() override { ::close(fd_); }
  PosixTcpConnection(const PosixTcpConnection&) = delete;
  PosixTcpConnection& operator=(const PosixTcpConnection&) = delete;

  Transfer receive(std::span<char> buf) override {
    for (;;) {
      ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
      if (n >= 0) return Transfer{.bytes = static_cast<std::size_t>(n)};
      if (errno != EINTR) return failed(errno);
    }
  }

  Transfer send(std::string_view bytes) override {
    for (;;) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n >= 0) return Transfer{.bytes = static_cast<std::size_t>(n)};
      if (errno != EINTR) return failed(errno);
    }
  }

  std::expected<bool, int> wait(Readiness what, std::chrono::milliseconds limit) override {
    const int rc = poll_one(fd_, what == Readiness::kReadable ? POLLIN : POLLOUT, limit);
    if (rc < 0) return std::unexpected(errno);
    return rc > 0;
  }

 private:
  int fd_;
};

// Connects one socket to one address; the error is the cause.
std::expected<void, std::string> connect_one(int fd, const addrinfo* ai, std::chrono::milliseconds limit) {
  if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) return {};
  if (errno != EINPROGRESS && errno != EINTR) return std::unexpected(os_error_text(errno));
  const int rc = poll_one(fd, POLLOUT, limit);
  if (rc == 0) return std::unexpected(std::string(kConnectTimedOut));
  if (rc < 0) return std::unexpected(os_error_text(errno));
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return std::unexpected(os_error_text(errno));
  if (err != 0) return std::unexpected(os_error_text(err));
  return {};
}

}  // namespace

std::expected<std::unique_ptr<TcpConnection>, ConnectError> tcp_connect(const std::string& host, std::uint16_t port,
                                                                       std::chrono::milliseconds limit) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  const int rc = host.find('\0') != std::string::npos ? EAI_NONAME
                                                      : getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) return std::unexpected(ConnectError{true, rc == EAI_SYSTEM ? os_error_text(errno) : gai_strerror(rc)});
  std::string last(kNoAddress);
  std::unique_ptr<TcpConnection> connection;
  for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      last = os_error_text(errno);
      continue;
    }
    if (auto r = connect_one(fd, ai, limit); r) {
      connection = std::make_unique<PosixTcpConnection>(fd);
      break;
    } else {
      last = r.error();
      ::close(fd);
    }
  }
  freeaddrinfo(list);
  if (!connection) return std::unexpected(ConnectError{false, last});
  return connection;
}

}  // namespace vorn::platform
