// Shared by the mail tests: a throw-away certificate authority, and a
// scripted SMTP server on loopback that speaks plain text or TLS.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/ssl.h>

namespace vorn::smtp::testing {

inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Certificates made once per test program by make_test_ca.sh.
struct TestCa {
  std::filesystem::path dir;
  std::string root_pem;

  static const TestCa& get() {
    static const TestCa ca = [] {
      TestCa c;
      c.dir = std::filesystem::temp_directory_path() / ("vorn-test-ca-" + std::to_string(::getpid()));
      std::filesystem::remove_all(c.dir);
      const std::string cmd = std::string("sh '") + VORN_TEST_SOURCE_DIR + "/integration/make_test_ca.sh' '" + c.dir.string() + "'";
      if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "make_test_ca.sh failed";
      c.root_pem = read_text(c.dir / "ca.pem");
      std::atexit([] { std::filesystem::remove_all(get().dir); });
      return c;
    }();
    return ca;
  }
};

// One step of a scripted server: what it sends after reading the client's
// next line (the first step is the greeting, sent without reading).
//   "<starttls>"  send "220 ready" and do the TLS handshake
//   "<silent>"    send nothing and wait for the client to leave
//   "<close>"     close the connection
//   anything else the raw bytes to send (CRLF included)
// After DATA has been answered with 354 the server reads the message up to
// the lone "." and records it as one entry beginning "<data>". A QUIT is
// always answered "221 bye", whether scripted or not, and recorded.
class ScriptedServer {
 public:
  ScriptedServer(std::vector<std::string> script, bool implicit_tls = false, std::string cert = "server")
      : script_(std::move(script)), implicit_tls_(implicit_tls) {
    const auto& ca = TestCa::get();
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_chain_file(ctx_, (ca.dir / (cert + ".pem")).c_str());
    SSL_CTX_use_PrivateKey_file(ctx_, (ca.dir / (cert + ".key")).c_str(), SSL_FILETYPE_PEM);
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 4);
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  ~ScriptedServer() {
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
    SSL_CTX_free(ctx_);
  }

  std::uint16_t port() const { return port_; }

  // What the client sent, line by line (CRLF removed). Waits for the
  // connection to end first.
  std::vector<std::string> received() {
    if (thread_.joinable()) thread_.join();
    return received_;
  }

 private:
  void serve() {
    // A client that leaves early must not end the test program by SIGPIPE.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1) return;  // nobody came
    fd_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    timeval tv{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    bool ok = !implicit_tls_ || handshake();
    bool in_data = false;
    for (std::size_t i = 0; ok; ++i) {
      std::string line;
      if (i > 0) {
        if (in_data) {
          ok = read_until("\r\n.\r\n", line);
          if (ok) received_.push_back("<data>" + line);
          in_data = false;
        } else {
          ok = read_until("\r\n", line);
          if (ok) received_.push_back(line);
        }
        if (!ok) break;
        if (line == "QUIT") {
          send("221 bye\r\n");
          // Stay until the client closes.
          std::string rest;
          read_until("\r\n", rest);
          break;
        }
      }
      if (i >= script_.size()) break;
      const std::string& step = script_[i];
      if (step == "<starttls>") {
        ok = send("220 ready\r\n") && handshake();
      } else if (step == "<silent>") {
        std::string rest;
        read_until("\r\n", rest);
        break;
      } else if (step == "<close>") {
        break;
      } else {
        ok = send(step);
        in_data = line == "DATA" && step.starts_with("354");
      }
    }
    if (ssl_ != nullptr) SSL_free(ssl_);
    ::close(fd_);
  }

  bool handshake() {
    ssl_ = SSL_new(ctx_);
    SSL_set_fd(ssl_, fd_);
    if (SSL_accept(ssl_) != 1) {
      received_.push_back("<handshake failed>");
      return false;
    }
    return true;
  }

  bool send(std::string_view s) {
    if (ssl_ != nullptr) return SSL_write(ssl_, s.data(), static_cast<int>(s.size())) > 0;
    return ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size());
  }

  // Reads up to and including `end`; the text before it goes to `out`.
  bool read_until(std::string_view end, std::string& out) {
    for (;;) {
      if (auto pos = buf_.find(end); pos != std::string::npos) {
        out = buf_.substr(0, pos);
        buf_.erase(0, pos + end.size());
        return true;
      }
      char chunk[4096];
      int n = ssl_ != nullptr ? SSL_read(ssl_, chunk, sizeof chunk) : static_cast<int>(::recv(fd_, chunk, sizeof chunk, 0));
      if (n <= 0) return false;
      buf_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  std::vector<std::string> script_;
  bool implicit_tls_;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  int listener_ = -1;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::string buf_;
  std::vector<std::string> received_;
  std::thread thread_;
};

}  // namespace vorn::smtp::testing
