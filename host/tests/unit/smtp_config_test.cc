/*
 * Tests the SMTP settings record from four directions: reading it from a JSON value in object form
 * or six-element array form, parsing a whole settings file with positioned error messages, writing
 * the pretty form byte for byte and reading it back, and loading it from the app data folder. The
 * record tests feed text through read_argument, which mirrors how the config argument is read; the
 * file tests go through parse_smtp_config_file instead. The SettingsFile fixture gives each test
 * its own temporary root and a TempFolders whose app_data lookup can be made to fail. That way
 * smtp_config_path and load_smtp_config run against real folders and files.
 */
#include "smtp/smtp_config.h"

#include <gtest/gtest.h>

#include "platform/os.h"
#include "platform/os_error.h"

#include <fstream>
#include <sstream>

#include "lib/context.h"
#include "support/fake_ports.h"

namespace vorn::smtp {
namespace {

// Reads one record the way the `config` argument is read.
json::Read<SmtpConfig> read_argument(std::string text) {
  // The unwrapped text is iterated first, and any error from that start is returned as a parse
  // error before the wrapped copy is built.
  simdjson::padded_string padded(text);
  simdjson::ondemand::parser parser;
  simdjson::ondemand::document doc;
  if (auto e = parser.iterate(padded).get(doc)) return std::unexpected(json::parse_error(e));
  // Wrap in an array so that scalar values read as values too.
  simdjson::padded_string wrapped("[" + text + "]");
  // The same parser and document are reused, so from here doc views only the wrapped copy.
  if (auto e = parser.iterate(wrapped).get(doc)) return std::unexpected(json::parse_error(e));
  // The body returns on the first element, so only that element is converted, whether it succeeds
  // or not; reaching the line after the loop means the array had no element.
  for (auto element : doc.get_array()) {
    json::value v;
    if (auto e = element.get(v)) return std::unexpected(json::parse_error(e));
    return read_smtp_config(v);
  }
  return std::unexpected(std::string("no value"));
}

// Expected record for the accepted cases; the array form reads the same six values by position in
// this order: host, port, security, username, fromAddress, fromName.
const SmtpConfig kFull{"smtp.example.com", 587, Security::kStarttls, "user", "alerts@example.com", "Alerts"};

// Keys may come in any order, and fromName may be missing or null. Unknown keys, even repeated
// ones such as x, and a password key are skipped. Security may be a bare string or a single-key
// map whose value is null.
TEST(ReadSmtpConfig, AcceptedForms) {
  SmtpConfig no_name = kFull;
  no_name.from_name.reset();
  SmtpConfig tls = kFull;
  tls.security = Security::kTls;
  tls.port = 465;
  struct Case {
    std::string json;
    SmtpConfig want;
  };
  const Case cases[] = {
      {R"({"host":"smtp.example.com","port":587,"security":"starttls","username":"user","fromAddress":"alerts@example.com","fromName":"Alerts"})", kFull},
      {R"({"fromName":"Alerts","fromAddress":"alerts@example.com","username":"user","security":"starttls","port":587,"host":"smtp.example.com"})", kFull},
      {R"({"host":"smtp.example.com","port":587,"security":"starttls","username":"user","fromAddress":"alerts@example.com"})", no_name},
      {R"({"host":"smtp.example.com","port":587,"security":"starttls","username":"user","fromAddress":"alerts@example.com","fromName":null})", no_name},
      {R"({"x":[1,{"y":null}],"host":"smtp.example.com","port":465,"security":"tls","username":"user","password":"no","fromAddress":"alerts@example.com","fromName":"Alerts","x":2})", tls},
      {R"({"host":"smtp.example.com","port":465,"security":{"tls":null},"username":"user","fromAddress":"alerts@example.com","fromName":"Alerts"})", tls},
      {R"(["smtp.example.com",587,"starttls","user","alerts@example.com","Alerts"])", kFull},
      {R"(["smtp.example.com",587,"starttls","user","alerts@example.com",null])", no_name},
  };
  for (const auto& c : cases) {
    auto r = read_argument(c.json);
    ASSERT_TRUE(r) << c.json << ": " << r.error();
    EXPECT_EQ(*r, c.want) << c.json;
  }
}

// Each refused form must yield exactly this text. A wrong type or value on a present field is
// reported instead of any missing field: {"port":70000} fails on the u16 range although host is
// absent. Missing fields are named in record order, so {} names host first. A repeated known key
// is refused even when the first value was null.
TEST(ReadSmtpConfig, RefusedFormsAndTheirReasons) {
  struct Case {
    std::string json;
    std::string want;
  };
  const Case cases[] = {
      {R"({})", "missing field `host`"},
      {R"({"fromName":"x"})", "missing field `host`"},
      {R"({"host":"h","port":1,"security":"tls","fromAddress":"a@b.c"})", "missing field `username`"},
      {R"({"host":"h","security":"tls","username":"u"})", "missing field `port`"},
      {R"({"host":"h","host":"h","port":1})", "duplicate field `host`"},
      {R"({"host":"h","port":1,"security":"tls","username":"u","fromAddress":"a@b.c","fromName":null,"fromName":"x"})", "duplicate field `fromName`"},
      {R"({"host":5})", "invalid type: integer `5`, expected a string"},
      {R"({"port":70000})", "invalid value: integer `70000`, expected u16"},
      {R"({"port":-1})", "invalid value: integer `-1`, expected u16"},
      {R"({"port":587.0})", "invalid type: floating point `587.0`, expected u16"},
      {R"({"port":"587"})", "invalid type: string \"587\", expected u16"},
      {R"({"security":"TLS"})", "unknown variant `TLS`, expected `starttls` or `tls`"},
      {R"({"security":"ssl"})", "unknown variant `ssl`, expected `starttls` or `tls`"},
      {R"({"security":1})", "invalid type: integer `1`, expected string or map"},
      {R"({"security":{}})", "invalid value: map, expected map with a single key"},
      {R"({"security":{"tls":null,"starttls":null}})", "invalid value: map, expected map with a single key"},
      {R"({"security":{"TLS":null}})", "unknown variant `TLS`, expected `starttls` or `tls`"},
      {R"({"security":{"tls":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"fromName":7})", "invalid type: integer `7`, expected a string"},
      {R"("smtp.example.com")", "invalid type: string \"smtp.example.com\", expected struct SmtpConfig"},
      {R"(null)", "invalid type: unit value, expected struct SmtpConfig"},
      {R"(["h",1,"tls","u","a@b.c"])", "invalid length 5, expected struct SmtpConfig with 6 elements"},
      {R"(["h",1,"tls","u","a@b.c",null,1])", "invalid length 7, expected fewer elements in array"},
      {R"(["h","1","tls","u","a@b.c",null])", "invalid type: string \"1\", expected u16"},
  };
  for (const auto& c : cases) {
    auto r = read_argument(c.json);
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error(), c.want) << c.json;
  }
}

// Whitespace around the record is accepted but nothing else. Messages are compared by prefix, so
// for value errors only the line is pinned. Every failure must still carry " at line ".
TEST(ParseSmtpConfigFile, DamagedFilesNameTheFaultAndWhereReadingStopped) {
  const std::string good =
      "{\n  \"host\": \"smtp.example.com\",\n  \"port\": 587,\n  \"security\": \"starttls\",\n  \"username\": \"user\",\n"
      "  \"fromAddress\": \"alerts@example.com\",\n  \"fromName\": \"Alerts\"\n}";
  auto r = parse_smtp_config_file(good);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, kFull);
  EXPECT_TRUE(parse_smtp_config_file(" \n\t" + good + "\r\n "));

  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 1"},
      {"  \n ", "EOF while parsing a value at line 2 column 2"},
      {"\xEF\xBB\xBF" + good, "expected value at line 1 column 1"},
      {good + "x", "trailing characters at line 8 column 2"},
      {good + "\n{}", "trailing characters at line 9 column 1"},
      {"\n\n  42", "invalid type: integer `42`, expected struct SmtpConfig at line 3 column 3"},
      {"{\n  \"host\": \"h\",\n  \"port\": 70000\n}", "invalid value: integer `70000`, expected u16 at line 3"},
      {"{\"host\":\"h\",\"port\":1,\"security\":\"TLS\"}", "unknown variant `TLS`, expected `starttls` or `tls` at line 1"},
      {"{\"host\":\"h\",\"port\":1,\"security\":\"tls\",\"fromAddress\":\"a@b.c\"}", "missing field `username` at line 1"},
  };
  for (const auto& c : cases) {
    auto bad = parse_smtp_config_file(c.text);
    ASSERT_FALSE(bad) << c.text;
    EXPECT_TRUE(bad.error().starts_with(c.want)) << c.text << "\n got: " << bad.error();
    EXPECT_NE(bad.error().find(" at line "), std::string::npos) << bad.error();
  }
  // Text that is not JSON at all still names a position.
  for (std::string text : {"{\"host\": tru}", "{\"host\":", "{,}", "{\"x\": [1,,2], \"host\":\"h\"}"}) {
    auto bad = parse_smtp_config_file(text);
    ASSERT_FALSE(bad) << text;
    EXPECT_NE(bad.error().find(" at line 1 column "), std::string::npos) << bad.error();
  }
}

// Parsing checks only shape and types. A host with spaces and a slash, port 0, an empty username
// and a sender without @ all come back as written; validate_smtp_config is where such values are
// refused.
TEST(ParseSmtpConfigFile, ValuesAreNotValidated) {
  auto r = parse_smtp_config_file(
      R"({"host":"  bad host/ ","port":0,"security":"tls","username":"","fromAddress":"nobody","fromName":"  "})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, (SmtpConfig{"  bad host/ ", 0, Security::kTls, "", "nobody", "  "}));
}

// The pretty form uses two-space indentation and fields in record order, and it ends at the
// closing brace with no trailing newline.
TEST(WriteSmtpConfigPretty, ExactBytes) {
  EXPECT_EQ(write_smtp_config_pretty(kFull),
            "{\n"
            "  \"host\": \"smtp.example.com\",\n"
            "  \"port\": 587,\n"
            "  \"security\": \"starttls\",\n"
            "  \"username\": \"user\",\n"
            "  \"fromAddress\": \"alerts@example.com\",\n"
            "  \"fromName\": \"Alerts\"\n"
            "}");
  const SmtpConfig odd{" h\t\"q\"\\ ", 65535, Security::kTls, "\x01", "\xC3\xBC@example.com", std::nullopt};
  const std::string bytes = write_smtp_config_pretty(odd);
  EXPECT_EQ(bytes,
            "{\n"
            "  \"host\": \" h\\t\\\"q\\\"\\\\ \",\n"
            "  \"port\": 65535,\n"
            "  \"security\": \"tls\",\n"
            "  \"username\": \"\\u0001\",\n"
            "  \"fromAddress\": \"\xC3\xBC@example.com\",\n"
            "  \"fromName\": null\n"
            "}");
  // What is written reads back unchanged.
  auto back = parse_smtp_config_file(bytes);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, odd);
}

// Folders under a temporary root; app data may be made to fail.
class TempFolders final : public platform::KnownFolders {
 public:
  explicit TempFolders(std::filesystem::path root) : root_(std::move(root)) {}
  // Returns root/data unless fail_ is set; FailureTextsOfEachStep expects that error text to
  // appear after the load step's prefix.
  std::expected<std::filesystem::path, std::string> app_data() const override {
    if (fail_) return std::unexpected(std::string("unknown path"));
    return root_ / "data";
  }
  std::expected<std::filesystem::path, std::string> downloads() const override { return root_ / "Downloads"; }
  std::optional<std::string> download_override() const override { return std::nullopt; }
  // Public so a test can switch the app_data lookup to failing and back between calls.
  bool fail_ = false;

 private:
  std::filesystem::path root_;
};

class SettingsFile : public ::testing::Test {
 protected:
  // The name joins the prefix, the process id and the running test's name, so separate processes
  // and separate tests get separate folders. It relies on a test being current, which holds
  // because the fixture is built per test.
  static std::filesystem::path make_root(std::string_view kind) {
    return std::filesystem::temp_directory_path() /
           (std::string(kind) + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void SetUp() override {
    // Anything left under the same name by an earlier run is removed before the root is recreated
    // empty.
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  void TearDown() override {
    // Owner permissions on the root are reset before remove_all runs, in case they were changed.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(root_);
  }
  // The folder the settings file is expected in: the app data folder followed by kIdentifier.
  std::filesystem::path dir() const { return root_ / "data" / std::string(kIdentifier); }
  // Writes the bytes verbatim in binary mode and replaces any existing file. The folder must
  // already exist, which is why tests call smtp_config_path first.
  void put(std::string_view bytes) {
    std::ofstream(dir() / "smtp-config.json", std::ios::binary) << bytes;
  }

  // Members initialize in declaration order, so root_ is set before folders_ is built from it.
  std::filesystem::path root_ = make_root("smtp-config-test-");
  TempFolders folders_{root_};
};

// smtp_config_path creates the folder as a side effect. After the whole data tree is deleted,
// load_smtp_config recreates it and reports the missing file as success with an empty result.
TEST_F(SettingsFile, PathCreatesTheFolderAndMissingFileIsNoSettings) {
  auto path = smtp_config_path(testing::disk_app_data(folders_));
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, dir() / "smtp-config.json");
  EXPECT_TRUE(std::filesystem::is_directory(dir()));
  std::filesystem::remove_all(root_ / "data");
  auto loaded = load_smtp_config(testing::disk_app_data(folders_));
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_FALSE(*loaded);
  EXPECT_TRUE(std::filesystem::is_directory(dir()));
}

TEST_F(SettingsFile, LoadReadsTheStoredRecord) {
  ASSERT_TRUE(smtp_config_path(testing::disk_app_data(folders_)));
  put(write_smtp_config_pretty(kFull));
  auto loaded = load_smtp_config(testing::disk_app_data(folders_));
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_TRUE(*loaded);
  EXPECT_EQ(**loaded, kFull);
}

// Each failure is provoked in turn: app data lookup, folder creation, reading, then parsing. Each
// message must carry its step's fixed prefix ahead of the underlying text.
TEST_F(SettingsFile, FailureTextsOfEachStep) {
  folders_.fail_ = true;
  auto r = load_smtp_config(testing::disk_app_data(folders_));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "failed to resolve app_data_dir: unknown path");

  folders_.fail_ = false;
  // A plain file named data blocks folder creation; the text after the prefix comes from the
  // operating system, so the expected string depends on the platform.
  std::ofstream(root_ / "data") << "a file where the folder should be";
  r = load_smtp_config(testing::disk_app_data(folders_));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), platform::kWindows ? "failed to create app data dir: " + platform::os_error_text(183)
                                          : "failed to create app data dir: Not a directory (os error 20)");
  std::filesystem::remove(root_ / "data");

  ASSERT_TRUE(smtp_config_path(testing::disk_app_data(folders_)));
  // A byte that is not valid UTF-8 is refused with the read prefix, not the damaged-file prefix.
  put("{\"host\":\"\xFF\"}");
  r = load_smtp_config(testing::disk_app_data(folders_));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "could not read SMTP settings: stream did not contain valid UTF-8");

  // An empty file is not treated like a missing one; it reaches the parser and is reported as
  // damaged.
  put("");
  r = load_smtp_config(testing::disk_app_data(folders_));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "SMTP settings file is damaged: EOF while parsing a value at line 1 column 1");

  // A directory in place of the file makes the read itself fail.
  std::filesystem::remove(dir() / "smtp-config.json");
  std::filesystem::create_directory(dir() / "smtp-config.json");
  r = load_smtp_config(testing::disk_app_data(folders_));
  ASSERT_FALSE(r);
  // The system's own text and number: errno on Linux, the Windows error.
  EXPECT_EQ(r.error(), platform::kWindows ? "could not read SMTP settings: Access denied. (os error 5)"
                                          : "could not read SMTP settings: Is a directory (os error 21)");
}

}  // namespace
}  // namespace vorn::smtp
