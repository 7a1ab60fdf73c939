#include "smtp/smtp_client.h"

#include <gtest/gtest.h>

#include "platform/os.h"
#include "platform/os_error.h"
#include "smtp_test_support.h"
#include "support/base64.h"

namespace vorn::smtp {
namespace {

using testing::ScriptedServer;
using testing::TestCa;
using namespace std::chrono_literals;

const std::string kHi = "220 mail.test ready\r\n";
const std::string kEhloStarttls = "250-mail.test\r\n250-STARTTLS\r\n250 8BITMIME\r\n";
const std::string kEhloAuth = "250-mail.test\r\n250-AUTH PLAIN LOGIN\r\n250 SIZE 1000\r\n";
const std::string kOk = "250 2.0.0 ok\r\n";
const std::string kGo = "354 go ahead\r\n";
const std::string kEhlo = "EHLO [127.0.0.1]";
const Envelope kEnvelope{"alerts@example.com", "owner@example.org"};
constexpr std::string_view kMessage = "Subject: x\r\n\r\n.hidden\r\nline\r\n";

struct Outcome {
  std::expected<SmtpReply, SmtpError> result;
  std::vector<std::string> received;
  std::chrono::steady_clock::duration took;
};

Outcome deliver(std::vector<std::string> script, TlsMode mode, bool login = false, std::string host = "127.0.0.1",
            std::chrono::milliseconds timeout = 5s, std::string cert = "server",
            TrustRoots roots = TrustRoots::from_pem(TestCa::get().root_pem)) {
  ScriptedServer server(std::move(script), mode == TlsMode::kImplicit, cert);
  ClientSettings settings{.host = host, .port = server.port(), .mode = mode, .timeout = timeout, .credentials = {}};
  if (login) settings.credentials = Credentials{"user", SecretString(" p w ")};
  auto client = SmtpClient::create(std::move(settings), roots);
  EXPECT_TRUE(client) << client.error().text();
  const auto start = std::chrono::steady_clock::now();
  auto result = client->send(kEnvelope, kMessage);
  const auto took = std::chrono::steady_clock::now() - start;
  return Outcome{std::move(result), server.received(), took};
}

std::string text_of(const Outcome& r) { return r.result ? "accepted" : r.result.error().text(); }

TEST(SmtpClient, StarttlsDialogueWithPlainLogin) {
  Outcome r = deliver({kHi, kEhloStarttls, "<starttls>", kEhloAuth, "235 2.7.0 ok\r\n", kOk, kOk, kGo, "250 2.0.0 queued as 7\r\n"},
                  TlsMode::kStartTls, true);
  ASSERT_TRUE(r.result) << text_of(r);
  EXPECT_EQ(r.result->code, 250);
  EXPECT_EQ(r.result->lines, std::vector<std::string>{"2.0.0 queued as 7"});
  const std::vector<std::string> want = {
      kEhlo, "STARTTLS", kEhlo, "AUTH PLAIN " + base64::encode(std::string("\0user\0 p w ", 11)),
      "MAIL FROM:<alerts@example.com>", "RCPT TO:<owner@example.org>", "DATA",
      "<data>Subject: x\r\n\r\n..hidden\r\nline", "QUIT"};
  EXPECT_EQ(r.received, want);
}

TEST(SmtpClient, ImplicitTlsWithLoginMechanismAndNoAuthWithoutCredentials) {
  Outcome r = deliver({kHi, "250-mail.test\r\n250 AUTH LOGIN\r\n", "334 VXNlcm5hbWU6\r\n", "334 UGFzc3dvcmQ6\r\n",
                   "235 ok\r\n", kOk, kOk, kGo, kOk},
                  TlsMode::kImplicit, true);
  ASSERT_TRUE(r.result) << text_of(r);
  EXPECT_EQ(r.received, (std::vector<std::string>{kEhlo, "AUTH LOGIN", base64::encode("user"), base64::encode(" p w "),
                                                  "MAIL FROM:<alerts@example.com>", "RCPT TO:<owner@example.org>",
                                                  "DATA", "<data>Subject: x\r\n\r\n..hidden\r\nline", "QUIT"}));

  // Without credentials nothing is offered even when the server asks for it.
  r = deliver({kHi, kEhloAuth, kOk, kOk, kGo, kOk}, TlsMode::kImplicit, false, "localhost");
  ASSERT_TRUE(r.result) << text_of(r);
  EXPECT_EQ(r.received[1], "MAIL FROM:<alerts@example.com>");
}

// Each step's failure: the reason, and whether QUIT followed.
TEST(SmtpClient, EachStepFailsWithItsReasonAndQuitsOnlyWhereItCan) {
  const std::string tls_up[] = {kHi, kEhloStarttls, "<starttls>"};
  auto after_tls = [&](std::vector<std::string> more) {
    std::vector<std::string> s(std::begin(tls_up), std::end(tls_up));
    s.insert(s.end(), more.begin(), more.end());
    return s;
  };
  const std::vector<std::string> sent_after_tls = {kEhlo, "STARTTLS", kEhlo};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> s = sent_after_tls;
    s.insert(s.end(), more.begin(), more.end());
    return s;
  };
  struct Case {
    std::string name;
    std::vector<std::string> script;
    bool login;
    std::string want;
    std::vector<std::string> received;
  };
  const std::string mail = "MAIL FROM:<alerts@example.com>", rcpt = "RCPT TO:<owner@example.org>";
  const std::string data = "<data>Subject: x\r\n\r\n..hidden\r\nline";
  const Case cases[] = {
      {"greeting 4xx", {"421 4.3.2 busy\r\n"}, false, "transient error (421): 4.3.2 busy", {}},
      {"greeting garbage", {"hello there\r\n"}, false, "response error: could not parse reply 'hello there'", {}},
      {"ehlo refused", {kHi, "502 5.5.1 EHLO not here\r\n"}, false, "permanent error (502): 5.5.1 EHLO not here", {kEhlo}},
      {"closed after ehlo", {kHi, "<close>"}, false, "response error: incomplete response", {kEhlo}},
      {"no starttls", {kHi, "250-mail.test\r\n250 8BITMIME\r\n"}, false,
       "internal client error: STARTTLS is not supported on this server", {kEhlo, "QUIT"}},
      {"starttls 4xx", {kHi, kEhloStarttls, "454 4.7.0 TLS not available\r\n"}, false,
       "transient error (454): 4.7.0 TLS not available", {kEhlo, "STARTTLS", "QUIT"}},
      {"second ehlo 5xx", after_tls({"554 5.7.0 no\r\n"}), false, "permanent error (554): 5.7.0 no", with({"QUIT"})},
      {"no mechanism", after_tls({"250-mail.test\r\n250 AUTH CRAM-MD5 XOAUTH2\r\n"}), true,
       "internal client error: No compatible authentication mechanism was found", with({"QUIT"})},
      {"auth 5xx", after_tls({kEhloAuth, "535 5.7.8 Authentication credentials invalid\r\n"}), true,
       "permanent error (535): 5.7.8 Authentication credentials invalid",
       with({"AUTH PLAIN " + base64::encode(std::string("\0user\0 p w ", 11)), "QUIT"})},
      {"mail 4xx", after_tls({kEhloAuth, "451 4.3.0 try later\r\n"}), false, "transient error (451): 4.3.0 try later",
       with({mail, "QUIT"})},
      {"rcpt 5xx multi-line", after_tls({kEhloAuth, kOk, "550-5.1.1 mailbox\r\n550 unavailable\r\n"}), false,
       "permanent error (550): 5.1.1 mailbox unavailable", with({mail, rcpt, "QUIT"})},
      {"data 5xx", after_tls({kEhloAuth, kOk, kOk, "554 5.3.4 no data\r\n"}), false, "permanent error (554): 5.3.4 no data",
       with({mail, rcpt, "DATA", "QUIT"})},
      {"message 4xx", after_tls({kEhloAuth, kOk, kOk, kGo, "452 4.3.1 full\r\n"}), false, "transient error (452): 4.3.1 full",
       with({mail, rcpt, "DATA", data, "QUIT"})},
      {"data answered 250", after_tls({kEhloAuth, kOk, kOk, kOk}), false, "response error: unexpected reply 250 2.0.0 ok",
       with({mail, rcpt, "DATA", "QUIT"})},
      {"mixed codes", after_tls({kEhloAuth, "250-one\r\n251 two\r\n"}), false, "response error: reply lines with different codes",
       with({mail, "QUIT"})},
      {"bad code digits", after_tls({kEhloAuth, "260 odd\r\n"}), false, "response error: could not parse reply '260 odd'",
       with({mail, "QUIT"})},
  };
  for (const Case& c : cases) {
    Outcome r = deliver(c.script, TlsMode::kStartTls, c.login);
    EXPECT_EQ(text_of(r), c.want) << c.name;
    EXPECT_EQ(r.received, c.received) << c.name;
  }
}

TEST(SmtpClient, SilentServerFailsAfterTheLimit) {
  for (TlsMode mode : {TlsMode::kStartTls, TlsMode::kImplicit}) {
    Outcome r = deliver(mode == TlsMode::kStartTls ? std::vector<std::string>{kHi, "<silent>"} : std::vector<std::string>{"<silent>"},
                    mode, false, "127.0.0.1", 300ms);
    EXPECT_EQ(text_of(r), "network error: timed out after 300 ms");
    EXPECT_GE(r.took, 300ms);
    EXPECT_LT(r.took, 3s);  // one limit, no QUIT round after it
  }
}

TEST(SmtpClient, CertificatesMustChainToTheRootsAndNameTheHost) {
  // The test authority is not among the built-in roots.
  Outcome r = deliver({kHi}, TlsMode::kImplicit, false, "127.0.0.1", 5s, "server", TrustRoots::built_in());
  EXPECT_TRUE(text_of(r).starts_with("network error: ")) << text_of(r);
  EXPECT_NE(text_of(r).find("certificate verify failed"), std::string::npos) << text_of(r);
  EXPECT_EQ(r.received, std::vector<std::string>{"<handshake failed>"});

  // Self-signed, after STARTTLS: the handshake fails and nothing more is sent.
  r = deliver({kHi, kEhloStarttls, "<starttls>"}, TlsMode::kStartTls, false, "127.0.0.1", 5s, "selfsigned");
  EXPECT_TRUE(text_of(r).starts_with("network error: ")) << text_of(r);
  EXPECT_EQ(r.received, (std::vector<std::string>{kEhlo, "STARTTLS", "<handshake failed>"}));

  // Issued by the right authority for another name.
  for (std::string host : {"127.0.0.1", "localhost"}) {
    r = deliver({kHi}, TlsMode::kImplicit, false, host, 5s, "other");
    EXPECT_TRUE(text_of(r).starts_with("network error: ")) << host << ": " << text_of(r);
  }
  // Names and addresses the certificate lists.
  for (std::string host : {"127.0.0.1", "localhost"}) {
    r = deliver({kHi, kEhloAuth, kOk, kOk, kGo, kOk}, TlsMode::kImplicit, false, host);
    EXPECT_TRUE(r.result) << host << ": " << text_of(r);
  }
}

TEST(SmtpClient, ConnectionAndConfigurationFailures) {
  // "127.1" resolves, but is neither an address in standard form nor a DNS name.
  Outcome r = deliver({kHi}, TlsMode::kImplicit, false, "127.1");
  EXPECT_EQ(text_of(r), "Connection error: domain isn't a valid DNS name");
  EXPECT_EQ(r.received, std::vector<std::string>{"<handshake failed>"});  // the client sent nothing

  std::uint16_t closed_port;
  {
    ScriptedServer gone({"<close>"});
    closed_port = gone.port();
    auto c = SmtpClient::create({.host = "127.0.0.1", .port = closed_port, .mode = TlsMode::kImplicit, .credentials = {}},
                                TrustRoots::from_pem(TestCa::get().root_pem));
    ASSERT_TRUE(c);
    (void)c->send(kEnvelope, kMessage);  // takes the one connection the server accepts
  }
  auto c = SmtpClient::create({.host = "127.0.0.1", .port = closed_port, .mode = TlsMode::kStartTls, .credentials = {}},
                              TrustRoots::from_pem(TestCa::get().root_pem));
  ASSERT_TRUE(c);
  auto refused = c->send(kEnvelope, kMessage);
  ASSERT_FALSE(refused);
#if VORN_WINDOWS
  // The system's own words for the refusal, which Wine and Windows put differently.
  EXPECT_EQ(refused.error().text(), "Connection error: " + platform::os_error_text(WSAECONNREFUSED));
#else
  EXPECT_EQ(refused.error().text(), "Connection error: Connection refused (os error 111)");
#endif

  for (std::string pem : {"not a certificate", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"}) {
    auto bad = SmtpClient::create({.host = "localhost", .port = 25, .mode = TlsMode::kStartTls, .credentials = {}},
                                  TrustRoots::from_pem(pem));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, SmtpErrorKind::kTls);
    EXPECT_TRUE(bad.error().text().starts_with("tls error: ")) << bad.error().text();
  }
  EXPECT_TRUE(SmtpClient::create({.host = "localhost", .port = 25, .credentials = {}}));  // the built-in roots load
}

TEST(SmtpClient, ClosedTransportReportsShutDown) {
  auto tls = TlsConfig::create(TrustRoots::built_in());
  ASSERT_TRUE(tls);
  auto t = make_tcp_transport(*tls, "localhost", 1s);
  t->close();
  char buf[8];
  EXPECT_EQ(t->read(buf).error().text(), "transport has been shut down");
  EXPECT_EQ(t->write("QUIT\r\n").error().text(), "transport has been shut down");
}

TEST(SmtpClient, RepliesAndDotStuffing) {
  auto one = parse_reply("250-first\r\n250-second\r\n250 last\r\nrest");
  ASSERT_TRUE(one && *one);
  EXPECT_EQ((*one)->first.lines, (std::vector<std::string>{"first", "second", "last"}));
  EXPECT_EQ((*one)->second, 33u);
  auto bare = parse_reply("354\r\n");
  ASSERT_TRUE(bare && *bare);
  EXPECT_EQ((*bare)->first.code, 354);
  EXPECT_FALSE(*parse_reply("250-more to come\r\n"));
  EXPECT_FALSE(*parse_reply("250 no line end yet"));
  for (std::string_view bad : {"25\r\n", "250x\r\n", "150 info\r\n", "600 x\r\n", "2a0 x\r\n", "\r\n"}) {
    EXPECT_FALSE(parse_reply(bad)) << bad;
  }

  EXPECT_EQ(dot_stuff(".a\r\n..b\r\nc.\r\n."), "..a\r\n...b\r\nc.\r\n..\r\n.\r\n");
  EXPECT_EQ(dot_stuff(""), "\r\n.\r\n");
  EXPECT_EQ(dot_stuff("x\r\n"), "x\r\n.\r\n");
}

// The reader given a growing buffer a byte at a time ends where one parse of
// the whole ends, with the same reply or text, and starts afresh after it.
TEST(SmtpClient, ReplyReaderFedByteByByteAgreesWithOneParse) {
  auto outcome = [](const ReplyParse& p) {
    if (!p) return "error " + p.error().text();
    if (!*p) return std::string("more");
    std::string out = std::to_string((*p)->first.code) + " took " + std::to_string((*p)->second);
    for (const auto& line : (*p)->first.lines) out += " [" + line + "]";
    return out;
  };
  for (std::string_view whole : {"250-first\r\n250-second\r\n250 last\r\nrest", "354\n", "250-a\r\n25x b\r\n",
                                 "250-a\r\n251 b\r\n", "250-a\r\n250-b", "220 only a greeting\r\n"}) {
    ReplyReader reader;
    ReplyParse fed = std::nullopt;
    for (std::size_t n = 1; n <= whole.size() && fed && !*fed; ++n) fed = reader.read(whole.substr(0, n));
    EXPECT_EQ(outcome(fed), outcome(parse_reply(whole))) << whole;
  }

  std::string buffer;
  ReplyReader reader;
  std::vector<std::string> seen;
  for (char c : std::string_view("250 one\r\n354-two\r\n354 three\r\n")) {
    buffer.push_back(c);
    auto r = reader.read(buffer);
    ASSERT_TRUE(r);
    if (*r) {
      seen.push_back(std::to_string((*r)->first.code) + " " + (*r)->first.lines.back());
      buffer.erase(0, (*r)->second);
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"250 one", "354 three"}));
}

TEST(SmtpClient, ServerNames) {
  const std::pair<std::string_view, ServerNameKind> cases[] = {
      {"smtp.example.com", ServerNameKind::kDnsName}, {"localhost", ServerNameKind::kDnsName},
      {"mail-1.example.com.", ServerNameKind::kDnsName}, {"127.0.0.1", ServerNameKind::kIpAddress},
      {"::1", ServerNameKind::kIpAddress}, {"2001:db8::25", ServerNameKind::kIpAddress},
      {"127.1", ServerNameKind::kInvalid}, {"-bad.example", ServerNameKind::kInvalid},
      {"a..b", ServerNameKind::kInvalid}, {"", ServerNameKind::kInvalid},
      {"m\xC3\xBCnchen.example", ServerNameKind::kInvalid}, {std::string_view("x.") , ServerNameKind::kDnsName},
      {"255.255.255.255", ServerNameKind::kIpAddress}, {"01.2.3.4", ServerNameKind::kInvalid},
      {"1.2.3.4.", ServerNameKind::kInvalid}, {"::ffff:1.2.3.4", ServerNameKind::kIpAddress},
      {"1:2:3:4:5:6:7:8", ServerNameKind::kIpAddress}, {"1:2:3:4:5:6:7:8:9", ServerNameKind::kInvalid},
      {"1:2:3:4:5:6:7::", ServerNameKind::kIpAddress}, {"1::2::3", ServerNameKind::kInvalid},
      {"12345::", ServerNameKind::kInvalid}, {":1::", ServerNameKind::kInvalid},
  };
  for (const auto& [host, kind] : cases) EXPECT_EQ(classify_server_name(host), kind) << host;
  EXPECT_EQ(classify_server_name(std::string(64, 'a') + ".example"), ServerNameKind::kInvalid);
}

}  // namespace
}  // namespace vorn::smtp
