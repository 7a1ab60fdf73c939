// Delivery to a real SMTP server (aiosmtpd) on loopback, over STARTTLS and
// TLS from the first byte, with login; the received message is read back
// with Python's own e-mail parser.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "smtp/send_email.h"
#include "smtp_test_support.h"

extern char** environ;

namespace vorn::smtp {
namespace {

using vorn::testing::read_file;
using smtp::testing::TestCa;

constexpr const char* kPython = "/usr/bin/python3";  // Debian's, which has aiosmtpd
constexpr std::string_view kPassword = " s3cret pass ";

// Prints the parsed message as JSON: header names in order, decoded
// Subject and From, and each text part's content type and decoded text.
constexpr const char* kParse = R"(
import email, json, sys
from email import policy
m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=policy.default)
parts = [p for p in m.walk() if not p.is_multipart()]
print(json.dumps({
  'keys': list(m.keys()),
  'subject': str(m['subject']),
  'from_name': m['from'].addresses[0].display_name,
  'from': m['from'].addresses[0].addr_spec,
  'to': str(m['to']),
  'parts': [[p.get_content_type(), p.get_content().replace('\r\n', '\n')] for p in parts],
  'part_keys': [list(p.keys()) for p in parts] if m.is_multipart() else [],
}))
)";

// Runs a program, returning its standard output.
std::string run(std::vector<std::string> argv) {
  int out[2];
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid;
  EXPECT_EQ(posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return text;
}

// aiosmtpd in a child process; it stops when its standard input closes.
class RealServer {
 public:
  RealServer(std::string mode, std::string cert, std::filesystem::path out) : out_(std::move(out)) {
    std::filesystem::create_directories(out_);
    const auto& ca = TestCa::get();
    int in[2], port_pipe[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(port_pipe, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, port_pipe[1], 1);
    std::vector<std::string> argv = {kPython, std::string(VORN_TEST_SOURCE_DIR) + "/integration/smtp_server.py",
                                     "--mode", mode, "--cert", (ca.dir / (cert + ".pem")).string(),
                                     "--key", (ca.dir / (cert + ".key")).string(), "--out", out_.string(),
                                     "--auth", "user:" + std::string(kPassword)};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, kPython, &actions, nullptr, args.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(port_pipe[1]);
    stdin_ = in[1];
    std::string line;
    char c;
    while (::read(port_pipe[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(port_pipe[0]);
    port_ = static_cast<std::uint16_t>(std::stoi(line.empty() ? "0" : line));
    EXPECT_NE(port_, 0) << "the SMTP server did not start";
  }
  ~RealServer() {
    ::close(stdin_);
    int status;
    ::waitpid(pid_, &status, 0);
  }
  std::uint16_t port() const { return port_; }

 private:
  std::filesystem::path out_;
  pid_t pid_ = 0;
  int stdin_ = -1;
  std::uint16_t port_ = 0;
};

class SmtpRealServer : public ::testing::Test {
 protected:
  void TearDown() override { std::filesystem::remove_all(root_); }

  SmtpConfig config(std::uint16_t port, Security security) const {
    return SmtpConfig{.host = "localhost", .port = port, .security = security, .username = "user",
                      .from_address = "alerts@example.com", .from_name = "Zoë Pharmacie, Kampala"};
  }

  // Parses a received message into a JSON document kept alive by the fixture.
  simdjson::ondemand::document& parsed(const std::filesystem::path& eml) {
    json_ = simdjson::padded_string(run({kPython, "-c", kParse, eml.string()}));
    doc_ = parser_.iterate(json_);
    return doc_;
  }

  // Every byte the server stored, to look for the password in.
  std::string stored_bytes() const {
    std::string all;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root_)) {
      if (e.is_regular_file()) all += read_file(e.path());
    }
    return all;
  }

  std::filesystem::path root_ = std::filesystem::temp_directory_path() /
                                ("vorn-smtp-real-" + std::to_string(::getpid()) + "-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
  DeliveryOptions trusted_{.timeout = std::chrono::seconds(10), .roots = TrustRoots::from_pem(TestCa::get().root_pem)};
  simdjson::ondemand::parser parser_;
  simdjson::padded_string json_;
  simdjson::ondemand::document doc_;
};

std::vector<std::string> strings(simdjson::ondemand::array a) {
  std::vector<std::string> out;
  for (auto v : a) out.emplace_back(std::string_view(v.get_string()));
  return out;
}

TEST_F(SmtpRealServer, AlternativeMessageOverStarttlsAndTls) {
  const std::string subject = "Alerte stock : Paracétamol 500 mg — reste 3 boîtes";
  const std::string text = "Paracétamol 500 mg: 3 left.\n.Dot line\n" + std::string(120, '=');
  const std::string html = "<p>Parac&eacute;tamol <b>3</b> left</p>";
  for (auto [mode, security] : {std::pair{"starttls", Security::kStarttls}, std::pair{"tls", Security::kTls}}) {
    RealServer server(mode, "server", root_ / mode);
    auto r = send_email(config(server.port(), security), SecretString(kPassword), {" owner@example.org ", subject, text, html}, trusted_);
    ASSERT_TRUE(r) << mode << ": " << r.error();
    auto& doc = parsed(root_ / mode / "1.eml");
    EXPECT_EQ(strings(doc["keys"]), (std::vector<std::string>{"From", "To", "Subject", "Date", "MIME-Version", "Content-Type"})) << mode;
    EXPECT_EQ(std::string_view(doc["subject"]), subject);
    EXPECT_EQ(std::string_view(doc["from_name"]), "Zoë Pharmacie, Kampala");
    EXPECT_EQ(std::string_view(doc["from"]), "alerts@example.com");
    EXPECT_EQ(std::string_view(doc["to"]), "owner@example.org");
    std::vector<std::pair<std::string, std::string>> parts;
    for (auto p : doc["parts"].get_array()) {
      auto a = strings(p.get_array());
      parts.emplace_back(a[0], a[1]);
    }
    EXPECT_EQ(parts, (std::vector<std::pair<std::string, std::string>>{{"text/plain", text}, {"text/html", html}})) << mode;
    const std::string envelope = read_file(root_ / mode / "1.json");
    EXPECT_EQ(envelope, R"({"mail_from": "alerts@example.com", "rcpt_tos": ["owner@example.org"], "login": "user"})");
  }
  EXPECT_EQ(stored_bytes().find(kPassword), std::string::npos);
}

TEST_F(SmtpRealServer, TextOnlyMessageHasOnlyItsTransferEncoding) {
  RealServer server("starttls", "server", root_ / "out");
  SmtpConfig c = config(server.port(), Security::kStarttls);
  c.from_name = std::nullopt;
  auto r = send_email(c, SecretString(kPassword), {"owner@example.org", "", "If you can read this, it works.", std::nullopt}, trusted_);
  ASSERT_TRUE(r) << r.error();
  auto& doc = parsed(root_ / "out" / "1.eml");
  EXPECT_EQ(strings(doc["keys"]), (std::vector<std::string>{"From", "To", "Subject", "Date", "Content-Transfer-Encoding"}));
  EXPECT_EQ(std::string_view(doc["subject"]), "");
}

TEST_F(SmtpRealServer, WrongPasswordAndUntrustedCertificate) {
  {
    RealServer server("tls", "server", root_ / "out");
    auto r = send_email(config(server.port(), Security::kTls), SecretString("wrong"), {"owner@example.org", "s", "t", std::nullopt}, trusted_);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "The mail server did not accept the message: permanent error (535): 5.7.8 Authentication credentials invalid");
  }
  {
    // The program's own roots: a self-signed server is refused.
    RealServer server("starttls", "selfsigned", root_ / "out");
    auto r = send_email(config(server.port(), Security::kStarttls), SecretString(kPassword), {"owner@example.org", "s", "t", std::nullopt});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("The mail server did not accept the message: network error: ")) << r.error();
    EXPECT_EQ(r.error().find(kPassword), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(root_ / "out" / "1.eml"));
}

}  // namespace
}  // namespace vorn::smtp
