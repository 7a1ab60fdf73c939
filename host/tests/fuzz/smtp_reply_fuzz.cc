// The SMTP reply reader and the client's dialogue against a scripted
// transport whose server side says whatever the input holds.
//
// Invariants: a parsed reply took no more bytes than it had and carries a
// code from 200 to 559; the reader fed in pieces of varied sizes ends as one
// parse of the whole does; before TLS is up the client sends nothing but
// EHLO, STARTTLS and QUIT, whatever the server answers. The server's replies
// reach the client in reads of varied sizes, down to one byte each.
#include "fuzz_support.h"
#include "smtp/smtp_client.h"
#include "smtp/transport.h"

namespace {

using namespace vorn;
using namespace vorn::smtp;
using fuzz::require;

// Sizes from 1 to `most`, in an order fixed by the seed.
class Pieces {
 public:
  Pieces(std::uint8_t seed, std::size_t most) : state_(seed * 2654435761u + 1), most_(most) {}
  std::size_t next() {
    state_ = state_ * 1103515245u + 12345u;
    return 1 + (state_ >> 16) % most_;
  }

 private:
  std::uint32_t state_;
  std::size_t most_;
};

struct Script {
  std::string_view replies;
  Pieces pieces;
  bool tls = false;
};

Script* g_script = nullptr;

class ScriptedTransport final : public Transport {
 public:
  explicit ScriptedTransport(Script& s) : s_(s) {}
  std::expected<void, SmtpError> connect(const std::string&, std::uint16_t) override { return {}; }
  std::expected<std::size_t, SmtpError> read(std::span<char> buf) override {
    const std::size_t n = std::min({buf.size(), s_.replies.size(), s_.pieces.next()});
    s_.replies.copy(buf.data(), n);
    s_.replies.remove_prefix(n);
    return n;
  }
  std::expected<void, SmtpError> write(std::string_view bytes) override {
    if (!s_.tls) {
      require(bytes == "EHLO [127.0.0.1]\r\n" || bytes == "STARTTLS\r\n" || bytes == "QUIT\r\n",
              "only EHLO, STARTTLS and QUIT go out before TLS", bytes);
    }
    return {};
  }
  std::expected<void, SmtpError> start_tls() override {
    s_.tls = true;
    return {};
  }
  void close() override {}

 private:
  Script& s_;
};

SmtpClient& client(TlsMode mode) {
  auto make = [](TlsMode m) {
    ClientSettings settings{.host = "mail.example.com", .port = 587, .mode = m, .timeout = kNetworkTimeout,
                            .credentials = Credentials{"user", SecretString("secret")}};
    auto c = SmtpClient::create(std::move(settings), TrustRoots::built_in(),
                                [](std::shared_ptr<const TlsConfig>, std::string, std::chrono::milliseconds) {
                                  return std::make_unique<ScriptedTransport>(*g_script);
                                });
    require(c.has_value(), "the client builds");
    return std::move(*c);
  };
  static SmtpClient starttls = make(TlsMode::kStartTls);
  static SmtpClient implicit = make(TlsMode::kImplicit);
  return mode == TlsMode::kStartTls ? starttls : implicit;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view replies = fuzz::as_text(data + 1, size - 1);

  auto parsed = parse_reply(replies);
  if (parsed && *parsed) {
    const auto& [reply, used] = **parsed;
    require(used <= replies.size(), "a reply takes no more bytes than it has");
    require(reply.code >= 200 && reply.code <= 559, "a reply code lies from 200 to 559", std::to_string(reply.code));
    require(!reply.lines.empty(), "a reply has a line");
  }

  // The reader, given the bytes a piece at a time, stops where the whole
  // parse stops, with the same reply or the same error.
  {
    Pieces pieces(data[0], 1 + data[0] % 16u);
    ReplyReader reader;
    ReplyParse pieced = std::nullopt;
    std::size_t given = 0;
    while (given < replies.size() && pieced && !*pieced) {
      given = std::min(replies.size(), given + pieces.next());
      pieced = reader.read(replies.substr(0, given));
    }
    if (!parsed) {
      require(!pieced && pieced.error().text() == parsed.error().text(), "a reader fed in pieces fails as the whole",
              parsed.error().text());
    } else if (*parsed) {
      require(pieced && *pieced && (*pieced)->second == (*parsed)->second &&
                  (*pieced)->first.code == (*parsed)->first.code && (*pieced)->first.lines == (*parsed)->first.lines,
              "a reader fed in pieces reads the reply of the whole");
    } else {
      require(pieced && !*pieced, "a reader fed in pieces waits as the whole does");
    }
  }

  // The first byte picks the mode and the most bytes each read delivers.
  Script script{replies, Pieces(data[0], 1 + (data[0] >> 1) % 64u)};
  g_script = &script;
  const TlsMode mode = data[0] & 1 ? TlsMode::kImplicit : TlsMode::kStartTls;
  (void)client(mode).send(Envelope{"alerts@example.com", "owner@example.org"}, "Subject: x\r\n\r\nbody\r\n.\r\n");
  g_script = nullptr;
  return 0;
}
