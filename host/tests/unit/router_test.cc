/*
 * Tests for the command router, the Responder that carries each reply, argument reading and the
 * fixed generated context. Fixture builds one Host from a task runtime, a generated context and
 * test ports whose known folders always fail. make_call ties a Call's Responder to an optional
 * owned by the test, so each test can see whether a reply came and what it held. invoke_handler
 * reports whether the router took the name and may answer at once. deliver_call is checked to end
 * in a reply even for unknown names or foreign origins.
 */
#include "lib/router.h"

#include <gtest/gtest.h>

#include "platform/os.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "lib/app_info.h"
#include "call/args.h"
#include "lib/context.h"
#include "support/fake_ports.h"

namespace vorn {
namespace {

// Every folder lookup fails with the same text and no download override is set, so no result here
// can depend on the folders of the machine running the tests.
class NoFolders final : public platform::KnownFolders {
 public:
  std::expected<std::filesystem::path, std::string> app_data() const override { return std::unexpected("unknown path"); }
  std::expected<std::filesystem::path, std::string> downloads() const override { return std::unexpected("unknown path"); }
  std::optional<std::string> download_override() const override { return std::nullopt; }
};

// Members are built in declaration order, so runtime, folders and context all exist before host
// refers to them; moving host above them would bind it to objects not yet built.
struct Fixture {
  TaskRuntime runtime{4, 2};
  NoFolders folders;
  GeneratedContext context = generate_context();
  Host host{.context = context, .runtime = runtime, .ports = vorn::testing::test_ports({.folders = &folders})};
};

// A call whose reply lands in the given slot.
Call make_call(std::string name, std::string body, std::optional<Reply>& slot, BodyForm form = BodyForm::kJson) {
  Call c;
  c.name = std::move(name);
  c.body = std::move(body);
  c.form = form;
  c.origin = std::string(kPageOrigin);
  // The reply callback captures slot by reference, so the optional must outlive the Call, or at
  // least its last answer.
  c.reply = Responder([&slot](Reply r) { slot = std::move(r); });
  return c;
}

// The shell tag names the platform's web view: WebKitGTK on Linux, WebView2
// on Windows.
const std::string kAppInfo = R"({"name":"vorn-desktop","version":")" + std::string(kVersion) +
                             (platform::kWindows ? R"(","shell":"webview2-1"})" : R"(","shell":"webkitgtk-2"})");

// app_info ignores its body: an empty object, a nested one and a two-byte raw body holding a NUL
// and 0xFF all get the same ok reply. The reply is set before invoke_handler returns.
TEST(Router, AppInfoIsAnsweredInlineWhateverTheBody) {
  Fixture f;
  const std::pair<std::string, BodyForm> bodies[] = {
      {"{}", BodyForm::kJson}, {R"({"x":[1,{"y":2}],"z":null})", BodyForm::kJson}, {std::string("\0\xff", 2), BodyForm::kRaw}};
  for (const auto& [body, form] : bodies) {
    std::optional<Reply> reply;
    Call call = make_call("app_info", body, reply, form);
    ASSERT_TRUE(invoke_handler(f.host, call));
    ASSERT_TRUE(reply);  // before invoke_handler returned
    EXPECT_TRUE(reply->ok);
    EXPECT_EQ(reply->json, kAppInfo);
  }
}

// Case, a leading or trailing blank, one letter fewer or more and a trailing NUL all miss. The NUL
// case is 9 bytes against 8, so a match must compare length as well as bytes. For every miss,
// invoke_handler returns false and the Responder stays unanswered.
TEST(Router, NamesAreMatchedExactlyByLengthAndBytes) {
  Fixture f;
  for (const std::string& name : std::vector<std::string>{"APP_INFO", "app_info ", " app_info", "app_inf", "app_infos", "App_info", "",
                           "DB_OPEN", "db_open ", "db_opened", "plugin:opener|open_url",
                           std::string("app_info\0", 9), std::string(300, 'a')}) {
    std::optional<Reply> reply;
    Call call = make_call(name, "{}", reply);
    EXPECT_FALSE(invoke_handler(f.host, call)) << name;
    EXPECT_FALSE(reply) << name;  // not answered by the router
    EXPECT_FALSE(call.reply.answered());
    call.reply = Responder();
  }
}

// Failure texts arrive as JSON strings, quotes included. The origin must equal kPageOrigin
// exactly. A different scheme, a longer host, an added port and an empty origin are all refused
// with the ACL text.
TEST(Router, DeliveryAnswersUnknownNamesAndForeignOrigins) {
  Fixture f;
  struct Case {
    std::string name, origin, want;
  };
  const Case cases[] = {
      {"db_opened", std::string(kPageOrigin), "\"Command db_opened not found\""},
      {"DB_OPEN", std::string(kPageOrigin), "\"Command DB_OPEN not found\""},
      {"app_info", "https://example.com", "\"Command app_info not allowed by ACL\""},
      {"app_info", "vorn://localhost.evil.com", "\"Command app_info not allowed by ACL\""},
      {"app_info", "vorn://localhost:8080", "\"Command app_info not allowed by ACL\""},
      {"app_info", "", "\"Command app_info not allowed by ACL\""},
  };
  for (const auto& c : cases) {
    std::optional<Reply> reply;
    Call call = make_call(c.name, "{}", reply);
    call.origin = c.origin;
    deliver_call(f.host, std::move(call));
    ASSERT_TRUE(reply) << c.name << " " << c.origin;
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->json, c.want);
  }
}

// Eight threads each deliver 2000 calls, mixing app_info with an unknown name. Each reply adds one
// to ok or failed, so the sum after all joins must be 8 * 2000 = 16000.
TEST(Router, EveryConcurrentCallIsAnsweredExactlyOnce) {
  Fixture f;
  constexpr int kThreads = 8, kCalls = 2000;
  std::atomic<int> ok{0}, failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        Call call;
        call.name = (i + t) % 3 == 0 ? "app_info" : "no_such_cmd";
        call.origin = std::string(kPageOrigin);
        call.reply = Responder([&](Reply r) { (r.ok ? ok : failed).fetch_add(1); });
        deliver_call(f.host, std::move(call));
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok + failed, kThreads * kCalls);
}

// The first Responder answers ok("1"), and its later fail("late") adds nothing. The second is
// destroyed unanswered and still sends a failure, so got holds exactly two replies.
TEST(Responder, AnswersOnceAndNeverLeavesTheCallerWaiting) {
  std::vector<Reply> got;
  {
    Responder r([&](Reply x) { got.push_back(std::move(x)); });
    r.ok("1");
    r.fail("late");
  }
  {
    Responder dropped([&](Reply x) { got.push_back(std::move(x)); });
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].json, "1");
  EXPECT_FALSE(got[1].ok);
  EXPECT_EQ(got[1].json, "\"command task ended without a reply\"");
}

// Whatever a service hands over, the page gets valid UTF-8: each maximal
// malformed subpart becomes U+FFFD, in failure texts and results alike.
TEST(Responder, EveryReplyIsValidUtf8) {
  struct Case {
    bool ok;
    std::string given, want;
  };
  // Failure texts are quoted and escaped as JSON strings, so the raw quote in the fourth case
  // comes out as \\\". Ok results are taken as JSON already and are only repaired. Example:
  // \xED\xA0\x80 encodes a surrogate, so each of its three bytes becomes one U+FFFD. The overlong
  // \xC0\xAF gives two more.
  const Case cases[] = {
      {false, "554 \xFF\xFE go away", "\"554 \xEF\xBF\xBD\xEF\xBF\xBD go away\""},
      {false, "unable to open database: /no/\xFF", "\"unable to open database: /no/\xEF\xBF\xBD\""},
      {false, "cut \xE2\x82", "\"cut \xEF\xBF\xBD\""},                     // truncated at the end
      {false, "\xE2\x82\"x", "\"\xEF\xBF\xBD\\\"x\""},                     // truncated before an escape
      {false, "\xED\xA0\x80 \xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\""},
      {true, "{\"a\":\"\xF0\x9F\x98\"}", "{\"a\":\"\xEF\xBF\xBD\"}"},
      {false, "caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},  // valid: as it was
  };
  for (const Case& c : cases) {
    std::optional<Reply> got;
    Responder r([&](Reply x) { got = std::move(x); });
    if (c.ok) {
      r.ok(c.given);
    } else {
      r.fail(c.given);
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(got->ok, c.ok);
    EXPECT_EQ(got->json, c.want) << c.given;
  }

  // A valid result is handed on as it is, not copied.
  std::string big = "\"" + std::string(4096, 'x') + "\xC3\xA9\"";
  const char* const data = big.data();
  std::optional<Reply> got;
  Responder r([&](Reply x) { got = std::move(x); });
  r.ok(std::move(big));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->json.data(), data);
}

// Argument reading, against the reader a command would declare.
std::string read_three(std::string body, BodyForm form = BodyForm::kJson) {
  Call call;
  call.name = "print_raw";
  call.body = std::move(body);
  call.form = form;
  // Each Arg names a member, its reader and, for the optional case, a flag. read_args gives back a
  // tuple in table order, or one error text of the form "invalid args `key` for command `name`:
  // reason".
  auto r = read_args(call, "print_raw", Arg<std::string>{"printer", json::read_string},
                     Arg<std::string>{"docName", json::read_string}, Arg<std::vector<std::uint8_t>>{"bytes", json::read_bytes});
  if (!r) return r.error();
  auto& [printer, doc, bytes] = *r;
  return printer + "|" + doc + "|" + std::to_string(bytes.size());
}

TEST(Args, ReadsInTableOrderWithTheExactTexts) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"printer":"P","docName":"D","bytes":[1,2,3]})", "P|D|3"},
      {R"({"bytes":[],"extra":{"a":[1]},"docName":"D","printer":"P"})", "P|D|0"},
      {R"({"printer":"A","docName":"D","bytes":[],"printer":"B"})", "B|D|0"},
      {"{}", "invalid args `printer` for command `print_raw`: command print_raw missing required key printer"},
      {"[]", "invalid args `printer` for command `print_raw`: command print_raw missing required key printer"},
      {R"({"printer":5})", "invalid args `printer` for command `print_raw`: invalid type: integer `5`, expected a string"},
      {R"({"printer":"P","bytes":[1]})",
       "invalid args `docName` for command `print_raw`: command print_raw missing required key docName"},
      {R"({"printer":"P","docName":null,"bytes":[1]})",
       "invalid args `docName` for command `print_raw`: invalid type: unit value, expected a string"},
      {R"({"printer":"P","docName":"D","bytes":[0,256]})",
       "invalid args `bytes` for command `print_raw`: invalid value: integer `256`, expected u8"},
      {R"({"printer":"P","docName":"D","bytes":"AAAA"})",
       "invalid args `bytes` for command `print_raw`: invalid type: string \"AAAA\", expected a sequence"},
      // A body that is not one well-formed value reads nothing; the fault
      // falls on the argument whose member holds it, else on the first.
      {R"({"printer":"P","docName":"D","bytes":[1,2,3])",
       "invalid args `printer` for command `print_raw`: EOF while parsing an object at line 1 column 45"},
      {R"({"printer":"P","docName":"D","bytes":[1,2,3,]})",
       "invalid args `bytes` for command `print_raw`: trailing comma at line 1 column 45"},
      {R"({"printer":"P","docName":"D","bytes":[1]} {})", "invalid args `printer` for command `print_raw`: trailing characters at line 1 column 43"},
      {R"({"printer":"\ud800\u00e9","docName":"D","bytes":[]})", "\xEF\xBF\xBD\xC3\xA9|D|0"},
      // The first failing argument in table order decides.
      {R"({"bytes":[-1],"docName":7,"printer":true})",
       "invalid args `printer` for command `print_raw`: invalid type: boolean `true`, expected a string"},
  };
  for (const auto& [body, want] : cases) EXPECT_EQ(read_three(body), want) << body;
  // A raw body has no named members, so the first argument in the table fails with the
  // bytes-payload text.
  EXPECT_EQ(read_three("\x01\x02", BodyForm::kRaw),
            "invalid args `printer` for command `print_raw`: command print_raw expected a value for key printer but the "
            "IPC call used a bytes payload");
}

// With the optional flag set, a missing key and null both give nullopt. An empty string is still a
// value, and a wrong type is still an error.
TEST(Args, OptionalArgumentTreatsAbsentAndNullAlike) {
  auto read = [](std::string body) {
    Call call;
    call.body = std::move(body);
    auto r = read_args(call, "smtp_save_config", Arg<std::optional<std::string>>{"password", json::read_optional_string, true});
    if (!r) return r.error();
    auto& [pw] = *r;
    return pw ? "pw:" + *pw : std::string("none");
  };
  EXPECT_EQ(read("{}"), "none");
  EXPECT_EQ(read(R"({"password":null})"), "none");
  EXPECT_EQ(read(R"({"password":""})"), "pw:");
  EXPECT_EQ(read(R"({"password":1.5})"),
            "invalid args `password` for command `smtp_save_config`: invalid type: floating point `1.5`, expected a string");
}

// These values come from generate_context as fixed data. parse_version accepts only three plain
// numbers: two parts, a leading zero or a pre-release suffix all fail.
TEST(Context, FixedValues) {
  const GeneratedContext ctx = generate_context();
  EXPECT_EQ(ctx.config.csp,
            "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; img-src 'self' data: blob:; "
            "style-src 'self' 'unsafe-inline'; connect-src 'self' ipc: http://ipc.localhost https://www.googleapis.com "
            "https://oauth2.googleapis.com; worker-src 'self' blob:");
  EXPECT_EQ(ctx.config.identifier, "ug.vorn.pharmacy.pos");
  EXPECT_EQ(ctx.package.version, (SemVer{0, 2, 0, {}, {}}));
  EXPECT_EQ(ctx.package.package_name, "vorn-desktop");
  ASSERT_EQ(ctx.config.windows.size(), 1u);
  const WindowSettings& w = ctx.config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Kestrune");
  EXPECT_EQ(w.width, 1280);
  EXPECT_EQ(w.height, 800);
  EXPECT_EQ(w.min_width, 1024);
  EXPECT_EQ(w.min_height, 640);
  EXPECT_FALSE(parse_version("0.2"));
  EXPECT_FALSE(parse_version("01.2.0"));
  EXPECT_FALSE(parse_version("1.2.3-rc1"));
}

}  // namespace
}  // namespace vorn
