// The saving of downloads over this platform's real file adapter.
#include <gtest/gtest.h>

#include "platform/os.h"

#include <atomic>
#include <functional>
#include <thread>

#include "lib/context.h"
#include "lib/router.h"
#include "platform/native.h"
#include "savefile/file_name.h"
#include "savefile/save_download.h"
#include "support/address_space.h"
#include "support/calls.h"
#include "support/files.h"
#include "support/start_line.h"
#include "support/utf8_path.h"
#include "support/fake_ports.h"

namespace vorn::savefile {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// This platform's adapter, with hooks that let a test fail or disturb single steps.
class HookedFiles final : public platform::SaveFiles {
 public:
  std::function<bool(const fs::path&)> exists_hook;                         // overrides exists when set
  std::function<void(const fs::path&)> after_create;                        // runs after a successful create
  std::optional<platform::FileError> write_error, move_error;

  std::expected<void, platform::FileError> create_folder(const fs::path& folder) override {
    return real.create_folder(folder);
  }
  bool exists(const fs::path& path) override { return exists_hook ? exists_hook(path) : real.exists(path); }
  std::expected<std::unique_ptr<platform::NewFile>, platform::FileError> create_new(const fs::path& path) override {
    auto file = real.create_new(path);
    if (!file) return std::unexpected(file.error());
    if (after_create) after_create(path);
    return std::make_unique<Hooked>(std::move(*file), *this);
  }
  void remove(const fs::path& path) override { real.remove(path); }
  std::uint32_t process_id() override { return 4242; }

 private:
  class Hooked final : public platform::NewFile {
   public:
    Hooked(std::unique_ptr<platform::NewFile> inner, HookedFiles& owner) : inner_(std::move(inner)), owner_(owner) {}
    std::expected<void, platform::FileError> write_all(std::string_view bytes) override {
      if (owner_.write_error) return std::unexpected(*owner_.write_error);
      return inner_->write_all(bytes);
    }
    std::expected<void, platform::FileError> flush_to_disk() override { return inner_->flush_to_disk(); }
    std::expected<void, platform::FileError> move_to(const fs::path& target) override {
      if (owner_.move_error) return std::unexpected(*owner_.move_error);
      return inner_->move_to(target);
    }

   private:
    std::unique_ptr<platform::NewFile> inner_;
    HookedFiles& owner_;
  };
  platform::SaveFiles& real = platform::native_ports().save_files;
};

TEST(SaveDownloadFile, WritesTheBytesUnderAUniqueName) {
  TempDir dir;
  platform::SaveFiles& files = platform::native_ports().save_files;
  const fs::path folder = dir.path() / "a" / "b" / "Kestrune";  // missing parents are created
  auto first = save_download_file(files, folder, "report.pdf", "one");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, folder / "report.pdf");
  write_file(folder / "report (2).pdf", "taken");
  auto third = save_download_file(files, folder, "report.pdf", "three");
  ASSERT_TRUE(third) << third.error();
  EXPECT_EQ(*third, folder / "report (3).pdf");
  ASSERT_TRUE(save_download_file(files, folder, "", "d1"));
  auto d2 = save_download_file(files, folder, "download", "d2");
  ASSERT_TRUE(d2);
  EXPECT_EQ(*d2, folder / "download (2)");
  EXPECT_EQ(read_file(folder / "report.pdf"), "one");
  EXPECT_EQ(read_file(folder / "report (2).pdf"), "taken");
  EXPECT_EQ(read_file(folder / "report (3).pdf"), "three");
  EXPECT_EQ(names_in(folder),
            (std::set<std::string>{"report.pdf", "report (2).pdf", "report (3).pdf", "download", "download (2)"}));
}

TEST(SaveDownloadFile, LongNamesAreSavedAndNumbered) {
  TempDir dir;
  platform::SaveFiles& files = platform::native_ports().save_files;
  // Cut by bytes on Linux, by UTF-16 units on Windows. Wine keeps its files
  // on a Linux file system, so there the name is one that both rules cut
  // alike.
  std::string proposed;
  for (int i = 0; i < 90; ++i) proposed += platform::kWindows ? "aaaa" : "\u4E2D";
  proposed += ".pdf";
  const std::string name = safe_file_name(proposed);
  ASSERT_LT(name.size(), proposed.size());
  for (const fs::path& expected :
       {dir.path() / text::path_from_utf8(name), dir.path() / text::path_from_utf8(numbered_name(name, 2))}) {
    auto saved = save_download_file(files, dir.path(), proposed, "bytes");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, expected);
  }
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{name, numbered_name(name, 2)}));
}

// Names that Windows would misread get their safe form at once, the same one
// on every platform. Windows takes the part of a name before its first dot
// (without trailing blanks) as a device when it is one of the reserved
// names, whatever follows; and an invisible format character hides what a
// name really ends with, so each becomes an underscore.
TEST(SaveDownloadFile, NamesWindowsWouldMisreadAreSavedAtOnceUnderASafeName) {
  TempDir dir;
  platform::SaveFiles& files = platform::native_ports().save_files;
  struct Case {
    std::string proposed, saved;
  };
  const Case cases[] = {
      {"NUL.tar.gz", "_NUL.tar.gz"},
      {"aux.report.csv", "_aux.report.csv"},
      {"con.backup.json", "_con.backup.json"},
      {"prn.2024.12.pdf", "_prn.2024.12.pdf"},
      {"Lpt3.x.y", "_Lpt3.x.y"},
      {"CONIN$", "_CONIN$"},
      {"CONOUT$.txt", "_CONOUT$.txt"},
      {"conin$.a.b", "_conin$.a.b"},
      {"com1 .log.txt", "_com1 .log.txt"},
      {"COM0", "_COM0"},
      {"lpt0.txt", "_lpt0.txt"},
      {"lpt0.a.b", "_lpt0.a.b"},
      {"COM\u00B9.txt", "_COM\u00B9.txt"},
      {"LPT\u00B2.doc", "_LPT\u00B2.doc"},
      {"com\u00B3.x", "_com\u00B3.x"},
      {"Lpt\u00B9 .a.b", "_Lpt\u00B9 .a.b"},
      {"pad.pdf\u200B.exe", "pad.pdf_.exe"},
      {"invoice.pdf\uFEFF.exe", "invoice.pdf_.exe"},
      {"soft\u00ADhyphen.txt", "soft_hyphen.txt"},
      {"arabic\u061Cmark.txt", "arabic_mark.txt"},
      {"isolate\u2066d.txt", "isolate_d.txt"},
      {"tag\U000E0041.txt", "tag_.txt"},
      // Names that only begin like a device, or hold one after the first dot.
      {"console.txt", "console.txt"},
      {"nullable.tar.gz", "nullable.tar.gz"},
      {"com10.txt", "com10.txt"},
      {"COM\u00B9x.txt", "COM\u00B9x.txt"},
      {"COM\u00B9\u00B2.txt", "COM\u00B9\u00B2.txt"},
      {"LPT\u2074.txt", "LPT\u2074.txt"},
      {"\u00B9.txt", "\u00B9.txt"},
      {"CONIN.txt", "CONIN.txt"},
      {"CONOUT$$.txt", "CONOUT$$.txt"},
      {"report.con.txt", "report.con.txt"},
      {"x nul.tar.gz", "x nul.tar.gz"},
      // Other characters are kept as they are.
      {"r\u00E9sum\u00E9 \u00C5ngstr\u00F6m.txt", "r\u00E9sum\u00E9 \u00C5ngstr\u00F6m.txt"},
      {"\u0627\u0644\u0639\u0631\u0628\u064A\u0629.pdf", "\u0627\u0644\u0639\u0631\u0628\u064A\u0629.pdf"},
  };
  std::set<std::string> expected;
  for (const auto& c : cases) {
    auto saved = save_download_file(files, dir.path(), c.proposed, c.proposed);
    ASSERT_TRUE(saved) << c.proposed << ": " << saved.error();
    EXPECT_EQ(*saved, dir.path() / text::path_from_utf8(c.saved)) << c.proposed;
    EXPECT_EQ(read_file(dir.path() / text::path_from_utf8(c.saved)), c.proposed);
    expected.insert(c.saved);
  }
  EXPECT_EQ(names_in(dir.path()), expected);
}

TEST(SaveDownloadFile, SizeChecksComeBeforeTheFolder) {
  TempDir dir;
  platform::SaveFiles& files = platform::native_ports().save_files;
  const fs::path folder = dir.path() / "Kestrune";

  // Untouched anonymous pages cost no memory: a 1 GiB + 1 body for free.
  const std::size_t size = kMaxFileSize + 1;
  testing::AddressSpace zeros(size, testing::AddressSpace::Access::kReadZeros);
  ASSERT_NE(zeros.data(), nullptr);
  const std::string_view body(reinterpret_cast<const char*>(zeros.data()), size);

  EXPECT_EQ(save_download_file(files, folder, "x.bin", ""), std::unexpected(std::string(kEmptyFile)));
  EXPECT_EQ(save_download_file(files, folder, "x.bin", body), std::unexpected(std::string(kTooLarge)));
  EXPECT_FALSE(fs::exists(folder));

  auto saved = save_download_file(files, folder, "x.bin", body.substr(0, kMaxFileSize));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(fs::file_size(*saved), kMaxFileSize);
  EXPECT_EQ(names_in(folder), std::set<std::string>{"x.bin"});
}

TEST(SaveDownloadFile, FolderThatIsAFileCannotBeCreated) {
  TempDir dir;
  platform::SaveFiles& files = platform::native_ports().save_files;
  write_file(dir.path() / "plain", "x");
  for (const fs::path& folder : {dir.path() / "plain", dir.path() / "plain" / "below"}) {
    auto r = save_download_file(files, folder, "a.txt", "bytes");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Could not create the folder " + folder.string() + ": ")) << r.error();
    // The system's own numbers: EEXIST and ENOTDIR on Linux; on Windows
    // ERROR_ALREADY_EXISTS for both (below a file, creating the file's name
    // as a folder is what fails).
    const char* ending = platform::kWindows                  ? " (os error 183)"
                         : folder == dir.path() / "plain" ? " (os error 17)"
                                                          : " (os error 20)";
    EXPECT_TRUE(r.error().ends_with(ending)) << r.error();
  }
}

TEST(SaveDownloadFile, AFailedStepLeavesNeitherTargetNorTemporaryFile) {
  TempDir dir;
  HookedFiles files;
  const fs::path folder = dir.path();
  const fs::path target = folder / "a.txt";

  files.move_error = platform::FileError{.cause = "Permission denied (os error 13)"};
  EXPECT_EQ(save_download_file(files, folder, "a.txt", "bytes"),
            std::unexpected("Could not save " + target.string() + ": Permission denied (os error 13)"));
  EXPECT_TRUE(names_in(folder).empty());

  files.move_error.reset();
  files.write_error = platform::FileError{.cause = "failed to write whole buffer"};
  EXPECT_EQ(save_download_file(files, folder, "a.txt", "bytes"),
            std::unexpected("Could not save " + target.string() + ": failed to write whole buffer"));
  EXPECT_TRUE(names_in(folder).empty());
}

TEST(SaveDownloadFile, NeverReplacesAFile) {
  TempDir dir;
  HookedFiles files;
  const fs::path folder = dir.path();

  // Another program takes the name while the bytes are written: this save
  // moves on to the next free name.
  files.after_create = [&](const fs::path&) {
    if (!fs::exists(folder / "late.txt")) write_file(folder / "late.txt", "theirs");
  };
  auto late = save_download_file(files, folder, "late.txt", "ours");
  ASSERT_TRUE(late) << late.error();
  EXPECT_EQ(*late, folder / "late (2).txt");
  EXPECT_EQ(read_file(folder / "late.txt"), "theirs");
  EXPECT_EQ(read_file(folder / "late (2).txt"), "ours");
  files.after_create = nullptr;

  // A leftover temporary file belongs to someone else: it is neither reused
  // nor deleted.
  write_file(folder / "left.txt.part", "partial");
  auto left = save_download_file(files, folder, "left.txt", "new");
  ASSERT_TRUE(left) << left.error();
  EXPECT_EQ(*left, folder / "left (2).txt");
  EXPECT_EQ(read_file(folder / "left.txt.part"), "partial");

  // Every numbered name taken: the process id names the file; when that is
  // taken too, the save fails and the existing file is left as it was.
  files.exists_hook = [](const fs::path& p) { return p.filename().string().starts_with("all"); };
  auto by_pid = save_download_file(files, folder, "all.txt", "pid");
  ASSERT_TRUE(by_pid) << by_pid.error();
  EXPECT_EQ(*by_pid, folder / "all (4242).txt");
  auto again = save_download_file(files, folder, "all.txt", "again");
  ASSERT_FALSE(again);
  // The system's text for the number is its own (and differs between Windows
  // and Wine); the number is EEXIST on Linux, ERROR_ALREADY_EXISTS on Windows.
  const std::string taken = "Could not save " + (folder / "all (4242).txt").string() + ": ";
  EXPECT_TRUE(again.error().starts_with(taken)) << again.error();
  EXPECT_TRUE(again.error().ends_with(platform::kWindows ? " (os error 183)" : " (os error 17)")) << again.error();
  if (!platform::kWindows) {
    EXPECT_EQ(again.error(), taken + "File exists (os error 17)");
  }
  EXPECT_EQ(read_file(folder / "all (4242).txt"), "pid");
  EXPECT_FALSE(fs::exists(folder / "all (4242).txt.part"));
}

TEST(SaveDownloadConcurrency, SavesOfOneNameAtOnceEachGetTheirOwnFile) {
  TempDir dir;
  platform::SaveFiles& files = platform::native_ports().save_files;
  constexpr int kThreads = 8, kRounds = 25;
  testing::StartLine start(kThreads);
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        start.arrive_and_wait();
        std::string body = "thread " + std::to_string(t) + " round " + std::to_string(round);
        auto saved = save_download_file(files, dir.path() / std::to_string(round), "same.txt", body);
        if (!saved || read_file(*saved) != body) failures.fetch_add(1);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  for (int round = 0; round < kRounds; ++round) {
    auto names = names_in(dir.path() / std::to_string(round));
    EXPECT_EQ(names.size(), std::size_t{kThreads}) << round;
    for (const auto& n : names) EXPECT_FALSE(n.ends_with(".part")) << n;
  }
}

// The command through the router, on this platform's file adapter.
class FixedFolders final : public platform::KnownFolders {
 public:
  std::optional<fs::path> downloads_dir;
  std::optional<std::string> override_dir;
  std::expected<fs::path, std::string> app_data() const override { return std::unexpected("unknown path"); }
  std::expected<fs::path, std::string> downloads() const override {
    if (downloads_dir) return *downloads_dir;
    return std::unexpected("unknown path");
  }
  std::optional<std::string> download_override() const override { return override_dir; }
};

TEST(SaveDownloadCommand, AnswersThroughTheRouter) {
  TempDir dir;
  TaskRuntime runtime(2, 1);
  FixedFolders folders;
  platform::SaveFiles& files = platform::native_ports().save_files;
  GeneratedContext context = generate_context();
  Host host{.context = context, .runtime = runtime, .ports = vorn::testing::test_ports({.folders = &folders, .save_files = &files})};

  auto run = [&](BodyForm form, std::string body, std::optional<std::string> name) {
    testing::CallOptions options;
    options.form = form;
    if (name) options.headers.emplace_back("X-File-Name", *name);
    Reply r = testing::call_and_wait(host, "save_download", std::move(body), std::move(options));
    return std::string(r.ok ? "ok " : "fail ") + r.json;
  };

  // With no Downloads folder the folder is missing before any size check.
  EXPECT_EQ(run(BodyForm::kRaw, "", "a.txt"), "fail \"This computer has no Downloads folder\"");
  EXPECT_EQ(run(BodyForm::kJson, "{}", "a.txt"), "fail \"The file was not sent as bytes\"");
  folders.downloads_dir = dir.path();
  EXPECT_EQ(run(BodyForm::kJson, "{}", "a.txt"), "fail \"The file was not sent as bytes\"");
  EXPECT_EQ(run(BodyForm::kRaw, "", "a.txt"), "fail \"The file is empty, so nothing was saved\"");
  EXPECT_FALSE(fs::exists(dir.path() / "Kestrune"));
  // The reply is the path as JSON text, with the platform's separator (a
  // backslash on Windows, escaped in JSON).
  auto json_text = [](const fs::path& p) {
    std::string out;
    for (char c : p.string()) {
      if (c == '\\') out += '\\';
      out += c;
    }
    return out;
  };
  const fs::path folder = dir.path() / "Kestrune";
  EXPECT_EQ(run(BodyForm::kRaw, std::string("\0\xff", 2), "Sales%20report%3A%20May.xlsx"),
            "ok \"" + json_text(folder / "Sales report_ May.xlsx") + "\"");
  EXPECT_EQ(run(BodyForm::kRaw, "x", std::nullopt), "ok \"" + json_text(folder / "download") + "\"");
  EXPECT_EQ(read_file(dir.path() / "Kestrune" / "Sales report_ May.xlsx"), std::string("\0\xff", 2));

  // The override from the folders port: used when, trimmed, it is absolute.
  folders.override_dir = "chosen";
  EXPECT_EQ(run(BodyForm::kRaw, "x", "b.txt"), "ok \"" + json_text(folder / "b.txt") + "\"");
  folders.override_dir = " " + (dir.path() / "chosen").string() + "\n";
  EXPECT_EQ(run(BodyForm::kRaw, "x", "b.txt"), "ok \"" + json_text(dir.path() / "chosen" / "b.txt") + "\"");
}

}  // namespace
}  // namespace vorn::savefile
