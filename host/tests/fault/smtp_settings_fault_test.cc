// A settings save that the disk refuses part-way. The file-size limit of the
// process stands in for a full disk: writing past it fails with EFBIG after
// the bytes below it were written, as a write fails when the disk fills.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include "lib/context.h"
#include "lib/router.h"
#include "support/calls.h"
#include "support/fake_ports.h"
#include "support/files.h"
#include "unit/fake_credential_store.h"

namespace vorn {
namespace {

using TempFolders = vorn::testing::RootFolders;

// Files written by this process may not grow past `bytes` while it lives;
// SIGXFSZ is ignored so that the write fails with EFBIG instead.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  sighandler_t old_handler_ = SIG_DFL;
  bool ok_ = false;
};

constexpr std::string_view kFirst =
    R"({"host":"smtp.example.com","port":587,"security":"starttls","username":"user","fromAddress":"alerts@example.com","fromName":"Till 1"})";
constexpr std::string_view kSecond =
    R"({"host":"other.example.org","port":465,"security":"tls","username":"someone","fromAddress":"shop@example.org","fromName":"Front counter"})";

TEST(SmtpSettingsFault, SaveThatRunsOutOfSpaceKeepsTheEarlierSettings) {
  testing::TempDir root;
  TempFolders folders(root.path());
  testing::FakeCredentialStore store;
  TaskRuntime runtime(1, 1);
  GeneratedContext context = generate_context();
  Host host{.context = context, .runtime = runtime,
            .ports = testing::test_ports({.folders = &folders, .credentials = &store})};
  const auto folder = root.path() / std::string(kIdentifier);
  const auto file = folder / "smtp-config.json";

  auto saved = testing::call_and_wait(host, "smtp_save_config", "{\"config\":" + std::string(kFirst) + "}");
  ASSERT_TRUE(saved.ok) << saved.json;
  const std::string before = testing::read_file(file);
  ASSERT_GT(before.size(), 64u);

  {
    // Room for 64 bytes of the new settings, then the disk is full.
    FileSizeLimit full(64);
    ASSERT_TRUE(full.ok());
    auto failed = testing::call_and_wait(host, "smtp_save_config",
                                         "{\"config\":" + std::string(kSecond) + ",\"password\":\"pw\"}");
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.json, "\"could not save settings: File too large (os error 27)\"");
  }

  // The settings saved before are whole and in force; nothing else is left
  // in the folder.
  EXPECT_EQ(testing::read_file(file), before);
  EXPECT_EQ(testing::names_in(folder), std::set<std::string>{"smtp-config.json"});
  auto status = testing::call_and_wait(host, "smtp_status");
  EXPECT_EQ(status.json,
            R"({"configured":true,"host":"smtp.example.com","port":587,"security":"starttls","username":"user","fromAddress":"alerts@example.com","fromName":"Till 1","hasPassword":true})");

  // With room again, the next save replaces the file.
  saved = testing::call_and_wait(host, "smtp_save_config", "{\"config\":" + std::string(kSecond) + "}");
  ASSERT_TRUE(saved.ok) << saved.json;
  EXPECT_NE(testing::read_file(file).find("other.example.org"), std::string::npos);
  EXPECT_EQ(testing::names_in(folder), std::set<std::string>{"smtp-config.json"});
}

}  // namespace
}  // namespace vorn
