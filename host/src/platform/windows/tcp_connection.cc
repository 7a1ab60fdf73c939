// TCP connections over Winsock: non-blocking sockets, waits through select().
// (WSAPoll is not used: it does not report a refused connection attempt on
// every Windows release.) Windows raises no signal for a closed peer.
#include "platform/tcp_connection.h"

#include <winsock2.h>
#include <ws2tcpip.h>


#include "platform/os_error.h"
#include "platform/windows/wide.h"

namespace vorn::platform {

namespace {

// Winsock is started once for the process and never stopped: connections
// may be in use until the process ends.
int start_winsock() {
  static int result = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  return result;
}

Transfer failed(int e) {
  if (e == WSAEWOULDBLOCK) return Transfer{.would_block = true};
  return Transfer{.error = e};
}

// Waits for one socket; the sets say what for. 0 when the limit passed, <0
// on failure (WSAGetLastError).
int select_one(SOCKET s, bool read, bool write, bool except, std::chrono::milliseconds limit) {
  fd_set r, w, x;
  FD_ZERO(&r);
  FD_ZERO(&w);
  FD_ZERO(&x);
  if (read) FD_SET(s, &r);
  if (write) FD_SET(s, &w);
  if (except) FD_SET(s, &x);
  timeval tv{static_cast<long>(limit.count() / 1000), static_cast<long>((limit.count() % 1000) * 1000)};
  const int rc = ::select(0, read ? &r : nullptr, write ? &w : nullptr, except ? &x : nullptr, &tv);
  return rc == SOCKET_ERROR ? -1 : rc;
}

class WinsockTcpConnection final : public TcpConnection {
 public:
  explicit WinsockTcpConnection(SOCKET s) : socket_(s) {}
  ~WinsockTcpConnection() override { ::closesocket(socket_); }
  WinsockTcpConnection(const WinsockTcpConnection&) = delete;
  WinsockTcpConnection& operator=(const WinsockTcpConnection&) = delete;

  Transfer receive(std::span<char> buf) override {
    const int want = static_cast<int>(std::min<std::size_t>(buf.size(), 1 << 30));
    const int n = ::recv(socket_, buf.data(), want, 0);
    if (n == SOCKET_ERROR) return failed(WSAGetLastError());
    return Transfer{.bytes = static_cast<std::size_t>(n)};
  }

  Transfer send(std::string_view bytes) override {
    const int want = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30));
    const int n = ::send(socket_, bytes.data(), want, 0);
    if (n == SOCKET_ERROR) return failed(WSAGetLastError());
    return Transfer{.bytes = static_cast<std::size_t>(n)};
  }

  std::expected<bool, int> wait(Readiness what, std::chrono::milliseconds limit) override {
    const bool read = what == Readiness::kReadable;
    const int rc = select_one(socket_, read, !read, false, limit);
    if (rc < 0) return std::unexpected(WSAGetLastError());
    return rc > 0;
  }

 private:
  SOCKET socket_;
};

// Connects one socket to one address; the error is the cause. A refused
// attempt shows in the exception set, with the reason in SO_ERROR.
std::expected<void, std::string> connect_one(SOCKET s, const ADDRINFOW* ai, std::chrono::milliseconds limit) {
  if (::connect(s, ai->ai_addr, static_cast<int>(ai->ai_addrlen)) == 0) return {};
  const int e = WSAGetLastError();
  if (e != WSAEWOULDBLOCK) return std::unexpected(os_error_text(e));
  const int rc = select_one(s, false, true, true, limit);
  if (rc == 0) return std::unexpected(std::string(kConnectTimedOut));
  if (rc < 0) return std::unexpected(os_error_text(WSAGetLastError()));
  int err = 0;
  int len = sizeof err;
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0) {
    return std::unexpected(os_error_text(WSAGetLastError()));
  }
  if (err != 0) return std::unexpected(os_error_text(err));
  return {};
}

}  // namespace

std::expected<std::unique_ptr<TcpConnection>, ConnectError> tcp_connect(const std::string& host, std::uint16_t port,
                                                                       std::chrono::milliseconds limit) {
  if (const int e = start_winsock(); e != 0) return std::unexpected(ConnectError{false, os_error_text(e)});
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  ADDRINFOW* list = nullptr;
  // The wide form takes the host name as Unicode, whatever the ANSI code page.
  const std::wstring name = widen(host);
  const std::wstring service = std::to_wstring(port);
  const int rc = host.find('\0') != std::string::npos ? WSAHOST_NOT_FOUND
                                                      : GetAddrInfoW(name.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) return std::unexpected(ConnectError{true, os_error_text(rc)});
  std::string last(kNoAddress);
  std::unique_ptr<TcpConnection> connection;
  for (ADDRINFOW* ai = list; ai != nullptr; ai = ai->ai_next) {
    SOCKET s = WSASocketW(ai->ai_family, ai->ai_socktype, ai->ai_protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
      last = os_error_text(WSAGetLastError());
      continue;
    }
    u_long non_blocking = 1;
    if (ioctlsocket(s, FIONBIO, &non_blocking) != 0) {
      last = os_error_text(WSAGetLastError());
      ::closesocket(s);
      continue;
    }
    if (auto r = connect_one(s, ai, limit); r) {
      connection = std::make_unique<WinsockTcpConnection>(s);
      break;
    } else {
      last = r.error();
      ::closesocket(s);
    }
  }
  FreeAddrInfoW(list);
  if (!connection) return std::unexpected(ConnectError{false, last});
  return connection;
}

}  // namespace vorn::platform
