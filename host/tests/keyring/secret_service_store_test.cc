// The credential store against a real Secret Service. Run inside
// with-keyring, which provides a private session bus and an unlocked keyring.
#include "platform/linux/secret_service_store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>
#include <vector>

#include "smtp/password_store.h"

namespace vorn::platform {
namespace {

using Kind = CredentialError::Kind;

// What secret-tool, a separate client of the same service, prints for the
// items with these attributes.
std::string search(std::string_view service, std::string_view account) {
  const std::string command = "secret-tool search --all service '" + std::string(service) + "' account '" +
                              std::string(account) + "' 2>/dev/null";
  std::string out;
  if (std::FILE* p = ::popen(command.c_str(), "r")) {
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

class SecretService : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(std::getenv("VORN_KEYRING_SESSION"), nullptr) << "run under tests/keyring/with-keyring"; }
  SecretServiceStore store_;
};

TEST_F(SecretService, WriteReadReplaceRemove) {
  const CredentialName name{"test.service.one", "account-a"};
  auto missing = store_.read(name);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, Kind::kNotFound);

  const std::string bytes("\0\x01\xFFsecret\n", 10);
  ASSERT_TRUE(store_.write(name, bytes));
  auto got = store_.read(name);
  ASSERT_TRUE(got) << got.error().detail;
  EXPECT_EQ(got->view(), bytes);

  // The item is the service's own: another client finds it by its attributes
  // and sees the target name as its label.
  const std::string listed = search("test.service.one", "account-a");
  EXPECT_NE(listed.find("label = account-a.test.service.one"), std::string::npos) << listed;

  ASSERT_TRUE(store_.write(name, "second"));
  got = store_.read(name);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->view(), "second");
  // Replaced, not added: one item remains.
  const std::string after = search("test.service.one", "account-a");
  EXPECT_EQ(after.find("label = "), after.rfind("label = ")) << after;

  // Another account under the same service is a separate entry.
  const CredentialName other{"test.service.one", "account-b"};
  EXPECT_EQ(store_.read(other).error().kind, Kind::kNotFound);

  ASSERT_TRUE(store_.remove(name));
  EXPECT_EQ(store_.read(name).error().kind, Kind::kNotFound);
  auto again = store_.remove(name);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, Kind::kNotFound);
}

TEST_F(SecretService, EmptySecretIsStoredAsEmpty) {
  const CredentialName name{"test.service.empty", "a"};
  ASSERT_TRUE(store_.write(name, ""));
  auto got = store_.read(name);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->empty());
  ASSERT_TRUE(store_.remove(name));
}

TEST_F(SecretService, SmtpPasswordRoundTripAndBadEncodings) {
  using namespace vorn::smtp;
  EXPECT_FALSE(load_smtp_password(store_));
  const std::string longest(1280, 'p');
  ASSERT_TRUE(store_smtp_password(store_, longest));
  auto got = load_smtp_password(store_);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->view(), longest);

  ASSERT_FALSE(store_smtp_password(store_, longest + "p"));
  got = load_smtp_password(store_);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->view(), longest);  // the refused one never reached the store

  ASSERT_TRUE(store_smtp_password(store_, " p\u00e4ss \U0001F511 "));
  got = load_smtp_password(store_);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->view(), " p\u00e4ss \U0001F511 ");

  // Entries written by something else that are not UTF-16 read as none.
  for (std::string bad : {std::string("abc"), std::string("\x00\xD8", 2)}) {
    ASSERT_TRUE(store_.write(smtp_password_name(), bad));
    EXPECT_FALSE(load_smtp_password(store_)) << bad.size();
  }

  delete_smtp_password(store_);
  EXPECT_EQ(store_.read(smtp_password_name()).error().kind, Kind::kNotFound);
  delete_smtp_password(store_);  // nothing left: still silent
}

TEST_F(SecretService, CallsFromSeveralThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::vector<int> failures(6, 0);
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      const std::string service = "test.service.threads", account = "account-" + std::to_string(t);
      const CredentialName own{service, account};
      for (int i = 0; i < 10; ++i) {
        const std::string secret = account + "-" + std::to_string(i);
        if (!store_.write(own, secret)) ++failures[t];
        auto got = store_.read(own);
        if (!got || got->view() != secret) ++failures[t];
      }
      if (!store_.remove(own)) ++failures[t];
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 6; ++t) EXPECT_EQ(failures[t], 0) << t;
}

// Run in a session of its own: it locks the collection for good.
TEST_F(SecretService, LockedCollectionHidesEntriesAndRefusesWrites) {
  const CredentialName name{"test.service.locked", "a"};
  ASSERT_TRUE(store_.write(name, "before"));
  ASSERT_EQ(std::system("dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets "
                        "org.freedesktop.Secret.Service.Lock array:objpath:/org/freedesktop/secrets/aliases/default >/dev/null"),
            0);
  auto got = store_.read(name);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, Kind::kNotFound);
  auto written = store_.write(name, "after");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, Kind::kNoAccess) << written.error().detail;
  auto r = smtp::store_smtp_password(store_, "pw");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("could not save the password securely: Couldn't access platform secure storage: ")) << r.error();
}

}  // namespace
}  // namespace vorn::platform
