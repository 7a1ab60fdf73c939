#include "smtp/send_email.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "fake_credential_store.h"
#include "lib/context.h"
#include "lib/router.h"
#include "smtp_test_support.h"
#include "support/base64.h"
#include "support/calls.h"
#include "support/fake_ports.h"
#include "support/loopback.h"

namespace vorn::smtp {
namespace {

using smtp::testing::ScriptedServer;
using smtp::testing::TestCa;
using namespace std::chrono_literals;

constexpr std::string_view kTarget = "smtp-password.ug.vorn.pharmacy.pos";
const std::string kEhloAuth = "250-mail.test\r\n250-AUTH PLAIN LOGIN\r\n250 SIZE 1000\r\n";
const std::string kEhloStarttls = "250-mail.test\r\n250 STARTTLS\r\n";

using TempFolders = vorn::testing::RootFolders;

class SmtpSend : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::filesystem::path settings_file() const { return root_ / "ug.vorn.pharmacy.pos" / "smtp-config.json"; }

  void write_settings(std::string_view text) {
    std::filesystem::create_directories(settings_file().parent_path());
    std::ofstream(settings_file(), std::ios::binary) << text;
  }

  static std::string settings(std::string_view host, std::uint16_t port, std::string_view security,
                              std::string_view username, std::string_view from = "alerts@example.com") {
    return R"({"host":")" + std::string(host) + R"(","port":)" + std::to_string(port) + R"(,"security":")" +
           std::string(security) + R"(","username":")" + std::string(username) + R"(","fromAddress":")" +
           std::string(from) + R"(","fromName":"Kestrune"})";
  }

  // smtp_send through the router; the reply as the page sees it.
  Reply send(std::string body) { return vorn::testing::call_and_wait(host_, "smtp_send", std::move(body)); }

  std::filesystem::path root_ = std::filesystem::temp_directory_path() /
                                ("vorn-smtp-send-" + std::to_string(::getpid()) + "-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
  TempFolders folders_{root_};
  vorn::testing::FakeCredentialStore store_;
  TaskRuntime runtime_{2, 2};
  GeneratedContext context_ = generate_context();
  Host host_{.context = context_, .runtime = runtime_, .ports = vorn::testing::test_ports({.folders = &folders_, .credentials = &store_})};
};

std::string fail_text(std::string_view text) {
  std::string out;
  json::append_string(out, text);
  return out;
}

TEST_F(SmtpSend, MessageArgumentIsReadBeforeAnythingElse) {
  const std::pair<std::string, std::string> cases[] = {
      {"{}", "command smtp_send missing required key message"},
      {R"({"message":"hi"})", "invalid type: string \"hi\", expected struct EmailMessage"},
      {R"({"message":null})", "invalid type: unit value, expected struct EmailMessage"},
      {R"({"message":{}})", "missing field `to`"},
      {R"({"message":{"text":"t"}})", "missing field `to`"},
      {R"({"message":{"to":"a@b.c","text":"t"}})", "missing field `subject`"},
      {R"({"message":{"to":"a@b.c","subject":"s","html":"<p>"}})", "missing field `text`"},
      {R"({"message":{"to":5,"subject":"s","text":"t"}})", "invalid type: integer `5`, expected a string"},
      {R"({"message":{"to":"a@b.c","subject":"s","text":"t","html":false}})", "invalid type: boolean `false`, expected a string"},
      {R"({"message":{"to":"a@b.c","to":"d@e.f","subject":"s","text":"t"}})", "duplicate field `to`"},
      {R"({"message":["a@b.c","s","t"]})", "invalid length 3, expected struct EmailMessage with 4 elements"},
      {R"({"message":["a@b.c","s","t",null,1]})", "invalid length 5, expected fewer elements in array"},
      {R"({"message":["a@b.c","s",null,null]})", "invalid type: unit value, expected a string"},
  };
  for (const auto& [body, reason] : cases) {
    Reply r = send(body);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.json, fail_text("invalid args `message` for command `smtp_send`: " + reason)) << body;
  }
  EXPECT_TRUE(store_.calls.empty());
  EXPECT_FALSE(std::filesystem::exists(root_ / "ug.vorn.pharmacy.pos"));  // the settings were not looked for
}

TEST_F(SmtpSend, ReaderAcceptsObjectsWithExtrasAndFourElementArrays) {
  const std::pair<std::string, EmailMessage> cases[] = {
      {R"({"extra":{"x":[1]},"text":"t","subject":"","to":" a@b.c "})", {" a@b.c ", "", "t", std::nullopt}},
      {R"({"to":"a@b.c","subject":"s","text":"t","html":null})", {"a@b.c", "s", "t", std::nullopt}},
      {R"({"to":"a@b.c","subject":"s","text":"t","html":""})", {"a@b.c", "s", "t", ""}},
      {R"(["a@b.c","s","t","<p>h</p>"])", {"a@b.c", "s", "t", "<p>h</p>"}},
      {R"(["a@b.c","s","t",null])", {"a@b.c", "s", "t", std::nullopt}},
  };
  for (const auto& [text, want] : cases) {
    simdjson::padded_string json(text);
    simdjson::ondemand::parser parser;
    simdjson::ondemand::document doc = parser.iterate(json);
    json::value v = doc.get_value();
    auto got = read_email_message(v);
    ASSERT_TRUE(got) << text << ": " << got.error();
    EXPECT_EQ(got->to, want.to);
    EXPECT_EQ(got->subject, want.subject);
    EXPECT_EQ(got->text, want.text);
    EXPECT_EQ(got->html, want.html) << text;
  }
}

// Every failure up to the missing password happens before any connection.
TEST_F(SmtpSend, FailuresBeforeTheNetworkInTheirOrder) {
  // Nobody answers here: a call that opens a connection leaves one waiting.
  vorn::testing::LoopbackListener server;
  const std::string msg = R"({"message":{"to":"owner@example.org","subject":"s","text":"t"}})";
  auto msg_to = [](std::string to) {
    std::string body = R"({"message":{"to":)";
    json::append_string(body, to);
    return body + R"(,"subject":"s","text":"t"}})";
  };

  store_.entries[std::string(kTarget)] = "secret";
  EXPECT_EQ(send(msg).json, fail_text(kNotSetUp));
  EXPECT_TRUE(store_.calls.empty());  // the credential store is not read without settings

  struct Case {
    std::string settings, body, want;
  };
  const std::string ok = settings("127.0.0.1", server.port(), "starttls", "user");
  const Case cases[] = {
      {"", msg, "SMTP settings file is damaged: "},
      {"{not json", msg, "SMTP settings file is damaged: "},
      {"\xEF\xBB\xBF" + ok, msg, "SMTP settings file is damaged: "},
      {"{\"host\":\"\xFF\"}", msg, "could not read SMTP settings: "},
      {settings("127.0.0.1", server.port(), "starttls", "user", " Kestrune <alerts@example.com> "), msg_to("x"),
       "'Kestrune <alerts@example.com>' is not a valid e-mail address"},
      {ok, msg_to(" Owner <owner@example.org> "), "'Owner <owner@example.org>' is not a valid e-mail address"},
      {ok, msg_to("a@example.org, b@example.org"), "'a@example.org, b@example.org' is not a valid e-mail address"},
      {ok, msg_to("\t "), "'' is not a valid e-mail address"},
      {settings("smtp example.com", server.port(), "starttls", "user"), msg, "Enter the mail server host name, e.g. "},
      {settings("127.0.0.1", 0, "tls", "user"), msg, "Enter the mail server port, e.g. 587 or 465"},
  };
  for (const Case& c : cases) {
    write_settings(c.settings);
    Reply r = send(c.body);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.json.starts_with(fail_text(c.want).substr(0, c.want.size() + 1))) << c.settings << " -> " << r.json;
  }

  // A user name needs a saved, non-empty password.
  write_settings(ok);
  store_.entries.clear();
  EXPECT_EQ(send(msg).json, fail_text(kNoPassword));
  store_.entries[std::string(kTarget)] = "";
  EXPECT_EQ(send(msg).json, fail_text(kNoPassword));
  store_.entries.clear();
  store_.read_error = platform::CredentialError{platform::CredentialError::Kind::kNoAccess, "locked"};
  EXPECT_EQ(send(msg).json, fail_text(kNoPassword));

  EXPECT_FALSE(server.has_connection());
}

TEST_F(SmtpSend, UntrustedServerIsANetworkErrorThroughTheCommand) {
  // The command trusts only the built-in roots; the test authority is not one.
  ScriptedServer server({"220 hi\r\n"}, true);
  write_settings(settings("127.0.0.1", server.port(), "tls", "  "));
  store_.entries[std::string(kTarget)] = "secret";
  Reply r = send(R"({"message":["owner@example.org","s","t",null]})");
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.json.starts_with("\"The mail server did not accept the message: network error: ")) << r.json;
  EXPECT_EQ(server.received(), std::vector<std::string>{"<handshake failed>"});
}

// The server's own words reach the page inside the failure text; bytes that
// are not UTF-8 arrive as U+FFFD.
TEST_F(SmtpSend, ServerReplyThatIsNotUtf8ArrivesAsValidUtf8) {
  ScriptedServer server({"554 \xFF\xFE go away\r\n"});
  write_settings(settings("127.0.0.1", server.port(), "starttls", ""));
  Reply r = send(R"({"message":["owner@example.org","s","t",null]})");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.json, fail_text("The mail server did not accept the message: permanent error (554): "
                              "\xEF\xBF\xBD\xEF\xBF\xBD go away"));
}

SmtpConfig config(std::uint16_t port, Security security, std::string username) {
  return SmtpConfig{.host = " 127.0.0.1 ", .port = port, .security = security, .username = std::move(username),
                    .from_address = " alerts@example.com ", .from_name = "  "};
}

DeliveryOptions test_options(std::chrono::milliseconds timeout = 5s) {
  return DeliveryOptions{.timeout = timeout, .roots = TrustRoots::from_pem(TestCa::get().root_pem)};
}

TEST(SendEmail, LoginUsesTheTrimmedUserAndTheUntrimmedPassword) {
  ScriptedServer server({"220 hi\r\n", kEhloStarttls, "<starttls>", kEhloAuth, "235 ok\r\n", "250 ok\r\n", "250 ok\r\n",
                         "354 go\r\n", "250 ok\r\n"});
  EmailMessage m{" \t owner@example.org \u3000", "", "", std::nullopt};
  auto r = send_email(config(server.port(), Security::kStarttls, "  user  "), SecretString("  pass  "), m, test_options());
  ASSERT_TRUE(r) << r.error();
  auto got = server.received();
  ASSERT_EQ(got.size(), 9u);
  EXPECT_EQ(got[3], "AUTH PLAIN " + base64::encode(std::string("\0user\0  pass  ", 14)));
  EXPECT_EQ(got[4], "MAIL FROM:<alerts@example.com>");
  EXPECT_EQ(got[5], "RCPT TO:<owner@example.org>");
  EXPECT_TRUE(got[7].starts_with("<data>From: alerts@example.com\r\nTo: owner@example.org\r\nSubject:\r\nDate: ")) << got[7];
}

TEST(SendEmail, BlankUserNameSkipsLoginAndIgnoresThePassword) {
  ScriptedServer server({"220 hi\r\n", kEhloAuth, "250 ok\r\n", "250 ok\r\n", "354 go\r\n", "250 ok\r\n"}, true);
  EmailMessage m{"owner@example.org", "s", "t", "<p>t</p>"};
  auto r = send_email(config(server.port(), Security::kTls, " \u00A0 "), SecretString("secret"), m, test_options());
  ASSERT_TRUE(r) << r.error();
  auto got = server.received();
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[1], "MAIL FROM:<alerts@example.com>");
  for (const auto& line : got) EXPECT_EQ(line.find(base64::encode("secret")), std::string::npos);
}

TEST(SendEmail, DeliveryAndSetupFailuresCarryTheirPrefixes) {
  EmailMessage m{"owner@example.org", "s", "t", std::nullopt};
  {
    ScriptedServer server({"220 hi\r\n", "250 mail.test\r\n"});
    auto r = send_email(config(server.port(), Security::kStarttls, ""), std::nullopt, m, test_options());
    EXPECT_EQ(r.error(), "The mail server did not accept the message: internal client error: STARTTLS is not supported on this server");
  }
  {
    ScriptedServer server({"220 hi\r\n", kEhloStarttls, "<starttls>", "250 mail.test\r\n"});
    auto r = send_email(config(server.port(), Security::kStarttls, "user"), SecretString("pw"), m, test_options());
    EXPECT_EQ(r.error(), "The mail server did not accept the message: internal client error: No compatible authentication mechanism was found");
  }
  {
    ScriptedServer server({"220 hi\r\n", "<silent>"});
    const auto start = std::chrono::steady_clock::now();
    auto r = send_email(config(server.port(), Security::kStarttls, ""), std::nullopt, m, test_options(200ms));
    EXPECT_EQ(r.error(), "The mail server did not accept the message: network error: timed out after 200 ms");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  }
  DeliveryOptions broken{.timeout = 1s, .roots = TrustRoots::from_pem("junk")};
  auto r = send_email(config(25, Security::kTls, ""), std::nullopt, m, broken);
  EXPECT_TRUE(r.error().starts_with("could not set up a secure connection to 127.0.0.1: tls error: ")) << r.error();
  // The password check comes after the TLS preparation.
  r = send_email(config(25, Security::kTls, "user"), std::nullopt, m, broken);
  EXPECT_TRUE(r.error().starts_with("could not set up a secure connection to 127.0.0.1: tls error: ")) << r.error();
}

// The system's resolver reads a host name up to its first NUL. A name that
// holds one names no server: it fails as a name that does not resolve does,
// and the server that its first part names gets no connection.
TEST(SendEmail, HostHoldingNulFailsAsANameThatDoesNotResolve) {
  vorn::testing::LoopbackListener server;
  const EmailMessage m{"owner@example.org", "s", "t", std::nullopt};
  const auto failure = [&](const std::string& host) {
    SmtpConfig c = config(server.port(), Security::kStarttls, "");
    c.host = host;
    auto r = send_email(c, std::nullopt, m, test_options(1s));
    return r ? std::string("sent") : r.error();
  };
  const std::string prefix = "The mail server did not accept the message: Connection error: could not resolve '";
  // An empty label: the resolver refuses it without asking the network.
  const std::string unresolved = "no..such.host";
  const std::string reference = failure(unresolved);
  ASSERT_TRUE(reference.starts_with(prefix + unresolved + "': ")) << reference;
  const std::string cause = reference.substr(prefix.size() + unresolved.size() + 3);
  using namespace std::string_literals;
  for (const std::string& host : {"127.0.0.1\0evil.example"s, "127.0.0.1\0"s, "localhost\0\0"s}) {
    EXPECT_EQ(failure(host), prefix + host + "': " + cause);
  }
  EXPECT_FALSE(server.has_connection());
}

}  // namespace
}  // namespace vorn::smtp

namespace vorn::smtp {
namespace {

// Calls share nothing: four deliveries at once, each over its own connection.
TEST(SmtpSendConcurrency, ParallelDeliveriesEachUseTheirOwnConnection) {
  std::vector<std::unique_ptr<ScriptedServer>> servers;
  for (int i = 0; i < 4; ++i) {
    servers.push_back(std::make_unique<ScriptedServer>(
        std::vector<std::string>{"220 hi\r\n", kEhloAuth, "235 ok\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n", "250 ok\r\n"},
        true));
  }
  std::vector<std::thread> threads;
  std::vector<std::expected<void, std::string>> results(servers.size());
  for (std::size_t i = 0; i < servers.size(); ++i) {
    threads.emplace_back([&, i] {
      EmailMessage m{"owner" + std::to_string(i) + "@example.org", "s", "t", "<p>t</p>"};
      results[i] = send_email(config(servers[i]->port(), Security::kTls, "user"), SecretString("pw"), m, test_options());
    });
  }
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < servers.size(); ++i) {
    ASSERT_TRUE(results[i]) << results[i].error();
    auto got = servers[i]->received();
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(got[3], "RCPT TO:<owner" + std::to_string(i) + "@example.org>");
  }
}

}  // namespace
}  // namespace vorn::smtp
