// The mail settings commands over the Windows file calls (under Wine in the
// test runs): a save replaces the file whole, and a clear that cannot remove
// the file leaves the settings configured.
#include <gtest/gtest.h>

#include <windows.h>

#include "lib/context.h"
#include "smtp/settings_commands.h"
#include "support/fake_ports.h"
#include "support/files.h"
#include "unit/fake_credential_store.h"

namespace vorn::smtp {
namespace {

using TempFolders = vorn::testing::RootFolders;

SmtpConfig config(std::string host) {
  return SmtpConfig{.host = std::move(host), .port = 587, .security = Security::kStarttls, .username = "user",
                    .from_address = "alerts@example.com", .from_name = std::nullopt};
}

TEST(WindowsSmtpSettings, ClearOfAReadOnlyFileLeavesTheSettingsConfigured) {
  testing::TempDir root;
  TempFolders folders(root.path());
  testing::FakeCredentialStore store;
  const auto folder = root.path() / std::string(kIdentifier);
  const auto file = folder / "smtp-config.json";

  ASSERT_TRUE(save_smtp_config(testing::disk_app_data(folders), store, config("smtp.example.com"), SecretString("pw")));
  ASSERT_TRUE(save_smtp_config(testing::disk_app_data(folders), store, config("other.example.com"), std::nullopt));  // replaces the file
  ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));

  auto cleared = clear_smtp_config(testing::disk_app_data(folders), store);
  ASSERT_FALSE(cleared);
  EXPECT_TRUE(cleared.error().starts_with("could not remove settings: ")) << cleared.error();
  EXPECT_TRUE(cleared.error().ends_with(" (os error 5)")) << cleared.error();
  // The password went first; the file is still there, under its own name.
  auto status = load_smtp_status(testing::disk_app_data(folders), store);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status,
            R"({"configured":true,"host":"other.example.com","port":587,"security":"starttls","username":"user","fromAddress":"alerts@example.com","fromName":null,"hasPassword":false})");
  EXPECT_EQ(testing::names_in(folder), std::set<std::string>{"smtp-config.json"});

  ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL));
  ASSERT_TRUE(clear_smtp_config(testing::disk_app_data(folders), store));
  EXPECT_TRUE(testing::names_in(folder).empty());
}

}  // namespace
}  // namespace vorn::smtp
