// The mail password leaves no plain copy behind in the process. After each
// command that carries or reads it, the test searches all of its own readable
// memory (every heap, stack and library mapping) for a random marker password,
// in UTF-8 and in the UTF-16 form that the credential store keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "lib/context.h"
#include "platform/credential_store.h"
#include "smtp/password_store.h"
#include "smtp/send_email.h"
#include "smtp_test_support.h"
#include "support/calls.h"
#include "support/fake_ports.h"
#include "support/process_memory.h"
#include "support/secret.h"

namespace vorn::smtp {
namespace {

// Patterns are held only XOR-masked, so that the search itself never puts a
// plain copy of what it looks for into memory.
constexpr unsigned char kMask = 0x5A;

class MaskedPattern {
 public:
  explicit MaskedPattern(std::vector<unsigned char> masked) : masked_(std::move(masked)) {}

  // A marker of random letters.
  static MaskedPattern random_marker() {
    std::random_device device;
    std::vector<unsigned char> masked;
    for (char c : std::string_view("pw-")) masked.push_back(static_cast<unsigned char>(c) ^ kMask);
    for (int i = 0; i < 24; ++i) masked.push_back(static_cast<unsigned char>('a' + device() % 26) ^ kMask);
    return MaskedPattern(std::move(masked));
  }

  // The same ASCII text as UTF-16 little-endian code units.
  MaskedPattern utf16() const {
    std::vector<unsigned char> wide;
    for (unsigned char b : masked_) {
      wide.push_back(b);
      wide.push_back(kMask);
    }
    return MaskedPattern(std::move(wide));
  }

  // Appends the plain bytes. The caller reserves the room first: a string
  // that grows would leave a copy in the block it leaves.
  void append_to(std::string& out) const {
    for (unsigned char b : masked_) out.push_back(static_cast<char>(b ^ kMask));
  }

  std::size_t size() const { return masked_.size(); }

  // Places in [p, p + n) where the plain pattern stands.
  std::size_t count_in(const unsigned char* p, std::size_t n) const {
    const int first = masked_[0] ^ kMask;
    std::size_t found = 0;
    for (std::size_t at = 0; at + masked_.size() <= n;) {
      const void* hit = std::memchr(p + at, first, n - at - masked_.size() + 1);
      if (hit == nullptr) break;
      at = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - p);
      std::size_t k = 1;
      while (k < masked_.size() && (p[at + k] ^ kMask) == masked_[k]) ++k;
      if (k == masked_.size()) ++found;
      ++at;
    }
    return found;
  }

 private:
  std::vector<unsigned char> masked_;
};

// Occurrences of the patterns in every writable region of this process (a
// copy made while running can be nowhere else).
std::size_t occurrences_in_memory(std::initializer_list<const MaskedPattern*> patterns) {
  std::size_t longest = 0;
  for (const auto* p : patterns) longest = std::max(longest, p->size());
  std::size_t found = 0;
  const bool read = vorn::testing::read_writable_memory(longest - 1, [&](std::span<const unsigned char> piece) {
    for (const auto* p : patterns) found += p->count_in(piece.data(), piece.size());
  });
  if (!read) ADD_FAILURE() << "cannot read this process's memory";
  return found;
}

// A credential store that keeps its entry masked, as a real store keeps it
// out of this process.
class MaskedStore final : public platform::CredentialStore {
 public:
  std::expected<SecretString, platform::CredentialError> read(const platform::CredentialName&) override {
    if (!stored_) return std::unexpected(platform::CredentialError{platform::CredentialError::Kind::kNotFound, "none"});
    SecretString out = SecretString::zeroed(blob_.size());
    for (std::size_t i = 0; i < blob_.size(); ++i) out.data()[i] = static_cast<char>(blob_[i] ^ kMask);
    return out;
  }
  std::expected<void, platform::CredentialError> write(const platform::CredentialName&, std::string_view secret) override {
    blob_.assign(secret.size(), 0);
    for (std::size_t i = 0; i < secret.size(); ++i) blob_[i] = static_cast<unsigned char>(secret[i]) ^ kMask;
    stored_ = true;
    return {};
  }
  std::expected<void, platform::CredentialError> remove(const platform::CredentialName&) override {
    stored_ = false;
    blob_.clear();
    return {};
  }

 private:
  bool stored_ = false;
  std::vector<unsigned char> blob_;
};

constexpr std::string_view kConfig =
    R"({"host":"127.0.0.1","port":465,"security":"tls","username":"user","fromAddress":"alerts@example.com","fromName":null})";

// A call body of text pieces with the marker between them, built in a buffer
// sized once.
std::string body_with(const MaskedPattern& marker, const std::vector<std::string>& pieces_around_marker) {
  std::size_t size = 0;
  for (const auto& p : pieces_around_marker) size += p.size() + marker.size();
  std::string body;
  body.reserve(size + 256);
  bool first = true;
  for (const auto& p : pieces_around_marker) {
    if (!first) marker.append_to(body);
    first = false;
    body.append(p);
  }
  return body;
}

TEST(PasswordInMemory, NoPlainCopyRemainsAfterAnyCommand) {
  const MaskedPattern marker = MaskedPattern::random_marker();
  const MaskedPattern marker16 = marker.utf16();

  // The search finds a copy that is there, and not once it is wiped.
  ASSERT_EQ(occurrences_in_memory({&marker, &marker16}), 0u);
  {
    std::string planted;
    planted.reserve(64);
    marker.append_to(planted);
    EXPECT_EQ(occurrences_in_memory({&marker, &marker16}), 1u);
    secure_zero(planted.data(), planted.size());
  }
  ASSERT_EQ(occurrences_in_memory({&marker, &marker16}), 0u);

  const std::string config(kConfig);
  vorn::testing::TempFolders folders;
  MaskedStore store;
  TaskRuntime runtime{2, 1};
  const GeneratedContext context = generate_context();
  Host host{.context = context, .runtime = runtime, .ports = vorn::testing::test_ports({.folders = &folders, .credentials = &store})};
  const std::string bad_port = std::string(config).replace(config.find("465"), 3, "0");
  const std::string no_user = std::string(config).replace(config.find("\"username\""), 18, "");
  const std::string long_tail(1300, 'x');

  // Each body holds the marker where the pieces meet; it is built only
  // when its call is made, so that no body waits in memory for its turn.
  struct Step {
    const char* what;
    std::string name;
    std::vector<std::string> pieces;
    bool ok;
  };
  const std::string cfg = "{\"config\":" + config;
  const Step steps[] = {
      {"accepted save", "smtp_save_config", {cfg + ",\"password\":\"", "\"}"}, true},
      {"status", "smtp_status", {"{}"}, true},
      {"save refused by validation", "smtp_save_config", {"{\"config\":" + bad_port + ",\"password\":\"", "\"}"}, false},
      {"save refused by its arguments", "smtp_save_config",
       {"{\"password\":\"\\u00e9", "\\\"\\n\",\"config\":" + no_user + "}"}, false},
      {"password over the limit", "smtp_save_config", {cfg + ",\"password\":\"", long_tail + "\"}"}, false},
      {"malformed body", "smtp_save_config", {"{\"password\":\"", "\",\"config\":{"}, false},
      {"password given twice", "smtp_save_config", {cfg + ",\"password\":\"", "\",\"password\":\"", "\"}"}, true},
  };
  for (const auto& step : steps) {
    const Reply r = vorn::testing::call_and_wait(host, step.name, body_with(marker, step.pieces));
    EXPECT_EQ(r.ok, step.ok) << step.what << ": " << r.json;
    EXPECT_EQ(occurrences_in_memory({&marker, &marker16}), 0u) << step.what;
  }

  // Sending logs in with the stored password (the server takes the place of
  // the one in the settings).
  testing::ScriptedServer server({"220 hi\r\n", "250-mail.test\r\n250 AUTH PLAIN\r\n", "235 ok\r\n", "250 ok\r\n",
                                  "250 ok\r\n", "354 go\r\n", "250 ok\r\n"},
                                 true);
  auto settings = load_smtp_config(vorn::testing::disk_app_data(folders));
  ASSERT_TRUE(settings && *settings);
  (*settings)->port = server.port();
  auto sent = send_email(**settings, load_smtp_password(store), EmailMessage{"owner@example.org", "s", "t", std::nullopt},
                         DeliveryOptions{.timeout = std::chrono::seconds(5),
                                         .roots = TrustRoots::from_pem(testing::TestCa::get().root_pem)});
  EXPECT_TRUE(sent) << sent.error();
  EXPECT_EQ(occurrences_in_memory({&marker, &marker16}), 0u) << "send";

  EXPECT_TRUE(vorn::testing::call_and_wait(host, "smtp_clear_config").ok);
}

}  // namespace
}  // namespace vorn::smtp
