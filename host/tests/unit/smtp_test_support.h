// Shared by the mail tests: a throw-away certificate authority, and a
// scripted SMTP server on loopback that speaks plain text or TLS.
#pragma once

#include <chrono>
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

#include "support/files.h"
#include "support/loopback.h"

namespace vorn::smtp::testing {

// Certificates made by make_test_ca.sh: by ctest once per run when it names
// their folder in VORN_TEST_CA_DIR (a Windows test program has no shell to run
// the script with), else once per test program in a folder of its own.
struct TestCa {
  std::filesystem::path dir;
  std::string root_pem;

  static const TestCa& get() {
    static const TestCa ca = [] {
      TestCa c;
      if (const char* given = std::getenv("VORN_TEST_CA_DIR"); given != nullptr && *given != '\0') {
        c.dir = given;
      } else {
        static const vorn::testing::TempDir made("vorn-test-ca");
        c.dir = made.path();
        const std::string cmd = std::string("sh '") + VORN_TEST_SOURCE_DIR + "/integration/make_test_ca.sh' '" + c.dir.string() + "'";
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "make_test_ca.sh failed";
      }
      c.root_pem = vorn::testing::read_file(c.dir / "ca.pem");
      if (c.root_pem.empty()) ADD_FAILURE() << "no test certificates in " << c.dir.string();
      return c;
    }();
    return ca;
  }

  // A certificate's or key's file, for OpenSSL (which takes narrow names).
  std::string file(const std::string& name) const { return (dir / name).string(); }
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
    SSL_CTX_use_certificate_chain_file(ctx_, ca.file(cert + ".pem").c_str());
    SSL_CTX_use_PrivateKey_file(ctx_, ca.file(cert + ".key").c_str(), SSL_FILETYPE_PEM);
    thread_ = std::thread([this] { serve(); });
  }

  ~ScriptedServer() {
    if (thread_.joinable()) thread_.join();
    SSL_CTX_free(ctx_);
  }

  std::uint16_t port() const { return listener_.port(); }

  // What the client sent, line by line (CRLF removed). Waits for the
  // connection to end first.
  std::vector<std::string> received() {
    if (thread_.joinable()) thread_.join();
    return received_;
  }

 private:
  void serve() {
    // A client that leaves early must not end the test program.
    vorn::testing::ignore_broken_pipes_on_this_thread();
    client_ = listener_.accept(std::chrono::seconds(10));
    if (!client_.valid()) return;  // nobody came
    client_.set_timeouts(std::chrono::seconds(10));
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
    client_.close();
  }

  bool handshake() {
    ssl_ = SSL_new(ctx_);
    SSL_set_fd(ssl_, static_cast<int>(client_.native()));
    if (SSL_accept(ssl_) != 1) {
      received_.push_back("<handshake failed>");
      return false;
    }
    return true;
  }

  bool send(std::string_view s) {
    if (ssl_ != nullptr) return SSL_write(ssl_, s.data(), static_cast<int>(s.size())) > 0;
    return client_.send_all(s);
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
      const int n = ssl_ != nullptr ? SSL_read(ssl_, chunk, sizeof chunk) : client_.receive(chunk);
      if (n <= 0) return false;
      buf_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  std::vector<std::string> script_;
  bool implicit_tls_;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  vorn::testing::LoopbackListener listener_{4};
  vorn::testing::Socket client_;
  std::string buf_;
  std::vector<std::string> received_;
  std::thread thread_;
};

}  // namespace vorn::smtp::testing
