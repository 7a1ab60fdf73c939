/*
 * Drives the three SMTP settings commands (smtp_status, smtp_save_config, smtp_clear_config)
 * through a Host's router and checks the quoted JSON reply, the settings file's bytes and the fake
 * credential store's entries and call log. Each fixture test runs in its own temporary root, which
 * is wiped before and after the test. The tests show the order the commands keep: a save refuses
 * bad arguments before touching anything, writes the password before the file, and a clear removes
 * the password before the file. The last test repeats the flow over an in-memory files port with
 * one injected failure at a time.
 */
#include "smtp/settings_commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "fake_credential_store.h"
#include "lib/context.h"
#include "lib/router.h"
#include "platform/os.h"
#include "support/calls.h"
#include "support/fake_ports.h"
#include "support/files.h"

namespace vorn::smtp {
namespace {

using platform::CredentialError;
using Kind = platform::CredentialError::Kind;
// Key under which the password is expected in the credential store; stored() looks it up.
constexpr std::string_view kTarget = "smtp-password.ug.vorn.pharmacy.pos";

// Folders rooted at the test's temporary root, with no download override, so the settings land at
// root/data/<kIdentifier>/smtp-config.json as file() expects.
class TempFolders final : public platform::KnownFolders {
 public:
  explicit TempFolders(std::filesystem::path root) : root_(std::move(root)) {}
  std::expected<std::filesystem::path, std::string> app_data() const override { return root_ / "data"; }
  std::expected<std::filesystem::path, std::string> downloads() const override { return root_ / "Downloads"; }
  std::optional<std::string> download_override() const override { return std::nullopt; }

 private:
  std::filesystem::path root_;
};

// Host with blanks around it and a null fromName, so the tests can show values are stored and
// reported exactly as given, without trimming.
constexpr std::string_view kConfig =
    R"({"host":" smtp.example.com ","port":587,"security":"starttls","username":"user","fromAddress":"alerts@example.com","fromName":null})";
// Status reply expected whenever no settings file exists: every field null and hasPassword false.
constexpr std::string_view kNotConfigured =
    R"({"configured":false,"host":null,"port":null,"security":null,"username":null,"fromAddress":null,"fromName":null,"hasPassword":false})";

class SmtpCommands : public ::testing::Test {
 protected:
  // The name joins the kind, the process id and the current test's name, for example
  // "smtp-commands-test-" + "1234" + "-" + "StatusWithoutSettingsNeverReadsTheStore", so
  // concurrent test programs and separate tests never share a folder; it runs as root_'s
  // initializer.
  static std::filesystem::path make_root(std::string_view kind) {
    return std::filesystem::temp_directory_path() /
           (std::string(kind) + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  // Removes anything left by an earlier run with the same pid and test name before creating the
  // root.
  void SetUp() override {
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Sends one call through the router and waits for its reply.
  Reply call(std::string name, std::string body = "{}") {
    return vorn::testing::call_and_wait(host_, std::move(name), std::move(body));
  }
  // password_member must begin with a comma: given ,"password":"pw" the body is
  // {"config":{...},"password":"pw"}; the empty default sends no password member.
  Reply save(std::string_view config, std::string_view password_member = "") {
    return call("smtp_save_config", "{\"config\":" + std::string(config) + std::string(password_member) + "}");
  }
  void expect_ok(const Reply& r, std::string_view json = "null") {
    EXPECT_TRUE(r.ok) << r.json;
    EXPECT_EQ(r.json, json);
  }
  // A failed reply carries the message as a JSON string, so the text is quoted the same way before
  // comparing.
  void expect_fail(const Reply& r, std::string_view text) {
    EXPECT_FALSE(r.ok);
    std::string quoted;
    json::append_string(quoted, text);
    EXPECT_EQ(r.json, quoted);
  }

  std::filesystem::path file() const { return root_ / "data" / std::string(kIdentifier) / "smtp-config.json"; }
  std::string file_bytes() const {
    std::ifstream in(file(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string stored() { return store_.entries.count(std::string(kTarget)) ? store_.entries[std::string(kTarget)] : "<none>"; }

  // Members initialize in declaration order: root_ must exist before folders_ copies it, and host_
  // comes last because it refers to context_, runtime_, folders_ and store_.
  std::filesystem::path root_ = make_root("smtp-commands-test-");
  TempFolders folders_{root_};
  testing::FakeCredentialStore store_;
  TaskRuntime runtime_{2, 1};
  GeneratedContext context_ = generate_context();
  Host host_{.context = context_, .runtime = runtime_, .ports = vorn::testing::test_ports({.folders = &folders_, .credentials = &store_})};
};

// An unexpected argument member is ignored, the store is never called when no file exists, and the
// data folder is still created.
TEST_F(SmtpCommands, StatusWithoutSettingsNeverReadsTheStore) {
  // A two-byte entry is present, so any read of it would show up in store_.calls.
  store_.entries[std::string(kTarget)] = std::string("p\0", 2);
  expect_ok(call("smtp_status", R"({"ignored":1})"), kNotConfigured);
  EXPECT_TRUE(store_.calls.empty());
  EXPECT_TRUE(std::filesystem::is_directory(file().parent_path()));
}

TEST_F(SmtpCommands, SaveThenStatusReportsTheValuesAsGiven) {
  expect_ok(save(kConfig, R"(,"password":" pw ")"));
  // The blanks around the password are kept: four characters become eight UTF-16LE bytes.
  EXPECT_EQ(stored(), std::string(" \0p\0w\0 \0", 8));
  // The file is indented by two spaces, keeps the order of the fields and has no final newline.
  EXPECT_EQ(file_bytes(),
            "{\n  \"host\": \" smtp.example.com \",\n  \"port\": 587,\n  \"security\": \"starttls\",\n  \"username\": \"user\",\n"
            "  \"fromAddress\": \"alerts@example.com\",\n  \"fromName\": null\n}");
  expect_ok(call("smtp_status"),
            R"({"configured":true,"host":" smtp.example.com ","port":587,"security":"starttls","username":"user","fromAddress":"alerts@example.com","fromName":null,"hasPassword":true})");

  // A name of blanks is stored as it came; the array form is read too.
  expect_ok(save(R"(["h.example.com",465,"tls","","a@example.com","  "])"));
  expect_ok(call("smtp_status"),
            R"({"configured":true,"host":"h.example.com","port":465,"security":"tls","username":"","fromAddress":"a@example.com","fromName":"  ","hasPassword":true})");
}

TEST_F(SmtpCommands, AbsentNullOrEmptyPasswordKeepsTheStoredOne) {
  expect_ok(save(kConfig, R"(,"password":"first")"));
  // A missing password member, null and the empty string must each leave "first" in place.
  for (std::string_view member : {"", R"(,"password":null)", R"(,"password":"")"}) {
    expect_ok(save(kConfig, member));
    EXPECT_EQ(stored(), std::string("f\0i\0r\0s\0t\0", 10)) << member;
  }
  // Only the first save reached the store's write; the three later saves never wrote.
  EXPECT_EQ(std::count_if(store_.calls.begin(), store_.calls.end(), [](const std::string& c) { return c.starts_with("write"); }), 1);
  expect_ok(save(kConfig, R"(,"password":"second")"));
  EXPECT_EQ(stored(), std::string("s\0e\0c\0o\0n\0d\0", 12));
  // A lone surrogate written by the page's JSON.stringify reads as U+FFFD.
  expect_ok(save(kConfig, R"(,"password":"\udc00x")"));
  // U+FFFD in little-endian order is FD FF, followed by 'x' and its zero byte.
  EXPECT_EQ(stored(), std::string("\xFD\xFFx\0", 4));
}

TEST_F(SmtpCommands, RefusedSaveStoresNothing) {
  struct Case {
    std::string config;
    std::string want;
  };
  // Among configs that parse, the host is checked first (it fails even though the port is 0), then
  // the port, then the sender address, which the message quotes trimmed. The last three fail
  // during parsing: 65536 overflows u16, security variants are case-sensitive, and username is
  // required while fromName may be left out.
  const Case cases[] = {
      {R"({"host":"smtp example.com","port":0,"security":"tls","username":"u","fromAddress":"bad"})",
       "Enter the mail server host name, e.g. smtp.gmail.com"},
      {R"({"host":"smtp.example.com","port":0,"security":"tls","username":"u","fromAddress":"bad"})",
       "Enter the mail server port, e.g. 587 or 465"},
      {R"({"host":"smtp.example.com","port":25,"security":"tls","username":"u","fromAddress":" A <a@example.com> "})",
       "'A <a@example.com>' is not a valid e-mail address"},
      {R"({"host":"smtp.example.com","port":65536,"security":"tls","username":"u","fromAddress":"a@example.com"})",
       "invalid args `config` for command `smtp_save_config`: invalid value: integer `65536`, expected u16"},
      {R"({"host":"smtp.example.com","port":25,"security":"TLS","username":"u","fromAddress":"a@example.com"})",
       "invalid args `config` for command `smtp_save_config`: unknown variant `TLS`, expected `starttls` or `tls`"},
      {R"({"host":"smtp.example.com","port":25,"security":"tls","fromAddress":"a@example.com"})",
       "invalid args `config` for command `smtp_save_config`: missing field `username`"},
  };
  // Every refusal comes before any store call and before any file is created.
  for (const auto& c : cases) {
    expect_fail(save(c.config, R"(,"password":"pw")"), c.want);
    EXPECT_TRUE(store_.calls.empty()) << c.config;
    EXPECT_FALSE(std::filesystem::exists(file())) << c.config;
  }
  // A body with no config member and a password of the wrong type are both refused before the
  // store is touched.
  expect_fail(call("smtp_save_config", R"({"password":"pw"})"),
              "invalid args `config` for command `smtp_save_config`: command smtp_save_config missing required key config");
  expect_fail(save(kConfig, R"(,"password":5)"),
              "invalid args `password` for command `smtp_save_config`: invalid type: integer `5`, expected a string");
  EXPECT_TRUE(store_.calls.empty());
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(SmtpCommands, PasswordFailureLeavesTheFileAsItWas) {
  expect_ok(save(kConfig));
  const std::string before = file_bytes();
  const std::string other = R"({"host":"other.example.com","port":25,"security":"tls","username":"u","fromAddress":"a@example.com"})";
  // 1281 x's encode to 2562 bytes of UTF-16, just past the 2560 in the fake store's message.
  expect_fail(save(other, ",\"password\":\"" + std::string(1281, 'x') + "\""),
              "could not save the password securely: Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
  // The injected kNoAccess error reaches the page with the store's own detail appended.
  store_.write_error = CredentialError{Kind::kNoAccess, "the collection is locked"};
  expect_fail(save(other, R"(,"password":"pw")"),
              "could not save the password securely: Couldn't access platform secure storage: the collection is locked");
  EXPECT_EQ(file_bytes(), before);
}

TEST_F(SmtpCommands, StoredPasswordSurvivesAFailedFileWrite) {
  // create_directories makes the settings path a folder, and the "keep" file below makes it
  // non-empty, so writing the file there fails.
  ASSERT_TRUE(std::filesystem::create_directories(file()));  // a folder where the file should be
  std::ofstream(file() / "keep") << "x";
  // The password is written before the file, so it stays after the file write fails.
  auto r = save(kConfig, R"(,"password":"pw")");
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.json.starts_with("\"could not save settings: ")) << r.json;
  EXPECT_EQ(stored(), std::string("p\0w\0", 4));
  // The new settings were written beside the file first; nothing of them
  // stays behind.
  EXPECT_EQ(vorn::testing::names_in(file().parent_path()), std::set<std::string>{"smtp-config.json"});

  // The clear still fails on the folder, but only after deleting the password.
  r = call("smtp_clear_config");
  EXPECT_TRUE(r.json.starts_with("\"could not remove settings: ")) << r.json;
  EXPECT_EQ(stored(), "<none>");  // the password goes first
}

// The clear removes a file and nothing else: an empty folder at the settings'
// name stays, the clear fails with the system's answer, and the settings are
// not reported as gone. (The folder was removed and the clear answered
// success.)
TEST_F(SmtpCommands, ClearLeavesAFolderAtTheSettingsName) {
  ASSERT_TRUE(std::filesystem::create_directories(file()));
  const Reply r = call("smtp_clear_config");
  // The system's error differs: os error 5 on Windows, and "Is a directory" (21) elsewhere.
  if (platform::kWindows) {
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.json.starts_with("\"could not remove settings: ") && r.json.ends_with(" (os error 5)\"")) << r.json;
  } else {
    expect_fail(r, "could not remove settings: Is a directory (os error 21)");
  }
  EXPECT_TRUE(std::filesystem::is_directory(file()));
  // The folder in the file's place makes status fail instead of reporting not configured.
  EXPECT_FALSE(call("smtp_status").ok);
}

TEST_F(SmtpCommands, ClearRemovesBothAndSucceedsWithNothingStored) {
  // A clear with nothing stored succeeds and leaves the data folder behind.
  expect_ok(call("smtp_clear_config"));
  EXPECT_TRUE(std::filesystem::is_directory(file().parent_path()));
  expect_ok(save(kConfig, R"(,"password":"pw")"));
  expect_ok(call("smtp_clear_config"));
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_EQ(stored(), "<none>");
  expect_ok(call("smtp_status"), kNotConfigured);
}

TEST_F(SmtpCommands, DamagedFileFailsStatusAndIsRemovedByClear) {
  ASSERT_TRUE(std::filesystem::create_directories(file().parent_path()));
  // An empty file counts as damaged; a clear still removes it, and status then reports not
  // configured.
  std::ofstream(file()) << "";
  expect_fail(call("smtp_status"), "SMTP settings file is damaged: EOF while parsing a value at line 1 column 1");
  expect_ok(call("smtp_clear_config"));
  expect_ok(call("smtp_status"), kNotConfigured);
}

// Deep nesting in a member that nothing reads, in the argument or in the
// file, is refused at the limit instead of being walked.
TEST_F(SmtpCommands, DeepNestingIsRefusedInTheArgumentAndTheFile) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  std::string config(kConfig);
  // Inserting at index 1, just after the opening brace, makes "extra" the first member.
  config.insert(1, "\"extra\":" + deep + ",");
  // The outer body and the config object count as two levels, and the brackets start at column 20,
  // after {"config":{"extra": (19 characters), so the 127th bracket is level 129, at column 19 +
  // 127 = 146.
  expect_fail(save(config, R"(,"password":"pw")"),
              "invalid args `config` for command `smtp_save_config`: value nested deeper than 128 levels at line 1 column 146");
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_EQ(stored(), "<none>");

  ASSERT_TRUE(std::filesystem::create_directories(file().parent_path()));
  std::ofstream(file()) << "{\n  \"extra\": " << deep << "\n}";
  expect_fail(call("smtp_status"), "SMTP settings file is damaged: value nested deeper than 128 levels at line 2 column 139");
}

TEST_F(SmtpCommands, UnreadablePasswordOnlyClearsHasPassword) {
  expect_ok(save(kConfig, R"(,"password":"pw")"));
  // Three bytes are not a whole number of two-byte UTF-16 units, so the password is reported
  // missing while status itself still succeeds.
  store_.entries[std::string(kTarget)] = "odd";
  auto r = call("smtp_status");
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.json.ends_with(R"("hasPassword":false})")) << r.json;
  store_.entries[std::string(kTarget)] = "";
  r = call("smtp_status");
  EXPECT_TRUE(r.json.ends_with(R"("hasPassword":true})")) << r.json;
}

// Calls overlap freely: nothing is locked, so a status read that meets a
// save mid-write may see the file as damaged, but every call is answered
// with one of its own texts and the last state is whole.
TEST_F(SmtpCommands, ConcurrentSavesStatusReadsAndClears) {
  constexpr int kThreads = 6, kRounds = 20;
  std::vector<std::thread> threads;
  std::vector<std::string> unexpected(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        Reply r;
        // (t + i) % 3 rotates each thread through save, status and clear, with the threads out of
        // step, so all three kinds overlap.
        switch ((t + i) % 3) {
          case 0:
            // The escaped non-ASCII address must be accepted, since a save may fail here only
            // while writing the file.
            r = save(R"({"host":"h)" + std::to_string(t) + R"(.example.com","port":25,"security":"tls","username":"u","fromAddress":"\u2603@\u2603.example"})",
                     R"(,"password":"pw)" + std::to_string(t) + "\"");
            if (!r.ok && !r.json.starts_with("\"could not save settings: ")) unexpected[t] += r.json + "\n";
            break;
          case 1:
            r = call("smtp_status");
            if (!r.ok && !r.json.starts_with("\"SMTP settings file is damaged: ")) unexpected[t] += r.json + "\n";
            if (r.ok && !r.json.starts_with("{\"configured\":")) unexpected[t] += r.json + "\n";
            break;
          default:
            r = call("smtp_clear_config");
            // A clear must never fail, even while other threads save.
            if (!r.ok) unexpected[t] += r.json + "\n";
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(unexpected[t], "") << t;
  // After the threads end, a plain save and status must succeed, showing that no half-written
  // state is left.
  expect_ok(save(kConfig, R"(,"password":"last")"));
  auto r = call("smtp_status");
  EXPECT_TRUE(r.ok && r.json.ends_with(R"("hasPassword":true})")) << r.json;
}

// The settings commands over a files port kept in memory, under a folder
// that does not exist on the disk: the file's bytes are the port's, and each
// step's failure reaches the page with its own prefix and leaves the stored
// settings as they were.
TEST(SmtpCommandsOverTheFilesPort, SettingsLiveInThePortAndEachStepFailsWithItsText) {
  // The root does not exist on the disk; the file key has no "data" segment, unlike TempFolders.
  vorn::testing::RootFolders folders("/nonexistent-root");
  vorn::testing::MemoryAppFiles files;
  testing::FakeCredentialStore store;
  TaskRuntime runtime{2, 1};
  GeneratedContext context = generate_context();
  Host host{.context = context,
            .runtime = runtime,
            .ports = vorn::testing::test_ports({.folders = &folders, .app_files = &files, .credentials = &store})};
  // Formats each reply as "ok <json>" or "err <json>".
  auto call = [&](std::string name, std::string body = "{}") {
    return vorn::testing::outcome(vorn::testing::call_and_wait(host, std::move(name), std::move(body)));
  };
  const std::string save = "{\"config\":" + std::string(kConfig) + ",\"password\":\"pw\"}";
  const std::string configured =
      R"(ok {"configured":true,"host":" smtp.example.com ","port":587,"security":"starttls","username":"user","fromAddress":"alerts@example.com","fromName":null,"hasPassword":true})";
  const std::filesystem::path file = std::filesystem::path("/nonexistent-root") / std::string(kIdentifier) / "smtp-config.json";

  EXPECT_EQ(call("smtp_save_config", save), "ok null");
  EXPECT_EQ(files.files().at(file),
            "{\n  \"host\": \" smtp.example.com \",\n  \"port\": 587,\n  \"security\": \"starttls\",\n  \"username\": \"user\",\n"
            "  \"fromAddress\": \"alerts@example.com\",\n  \"fromName\": null\n}");
  EXPECT_EQ(call("smtp_status"), configured);
  EXPECT_FALSE(std::filesystem::exists("/nonexistent-root"));

  struct Case {
    vorn::testing::MemoryAppFiles::Failures failures;
    std::string command, body, want;
  };
  const std::string cause = "Input/output error (os error 5)";
  // Each case breaks one step: creating the folder fails both status and save, while read, replace
  // and remove each fail only their own command.
  const Case cases[] = {
      {{.create_folder = cause}, "smtp_status", "{}", "err \"failed to create app data dir: " + cause + "\""},
      {{.create_folder = cause}, "smtp_save_config", save, "err \"failed to create app data dir: " + cause + "\""},
      {{.read = cause}, "smtp_status", "{}", "err \"could not read SMTP settings: " + cause + "\""},
      {{.replace = cause}, "smtp_save_config", save, "err \"could not save settings: " + cause + "\""},
      {{.remove = cause}, "smtp_clear_config", "{}", "err \"could not remove settings: " + cause + "\""},
  };
  for (const Case& c : cases) {
    files.fail(c.failures);
    EXPECT_EQ(call(c.command, c.body), c.want) << c.command;
    // Failures are reset right after the call, so the checks that follow run normally.
    files.fail({});
    // Whatever failed, the settings are still stored (a failed clear has
    // removed the password, which goes first).
    if (c.command == "smtp_clear_config") {
      // The failed clear has already removed the password; the save restores it, so the check that
      // follows sees the settings configured again.
      EXPECT_TRUE(call("smtp_status").ends_with(R"("hasPassword":false})"));
      EXPECT_EQ(call("smtp_save_config", save), "ok null");
    }
    EXPECT_EQ(call("smtp_status"), configured) << c.command;
  }

  EXPECT_EQ(call("smtp_clear_config"), "ok null");
  // A successful clear leaves nothing in the port.
  EXPECT_TRUE(files.files().empty());
}

}  // namespace
}  // namespace vorn::smtp
