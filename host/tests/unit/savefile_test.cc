#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "lib/context.h"
#include "lib/router.h"
#include "platform/linux/known_folders.h"
#include "platform/linux/save_files.h"
#include "savefile/file_name.h"
#include "savefile/save_download.h"
#include "support/calls.h"
#include "support/text.h"

namespace vorn::savefile {
namespace {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "savefile-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

TEST(SaveFileName, ProposedNamesBecomeSafeNames) {
  struct Case {
    std::string proposed, saved;
  };
  const std::string letters200(200, 'q');
  const Case cases[] = {
      {"Sales report: May.xlsx", "Sales report_ May.xlsx"},
      {"../con.txt", "_con.txt"},
      {"reports/2024/summary.pdf", "summary.pdf"},
      {"reports\\2024\\summary.pdf", "summary.pdf"},
      {"folder/", "download"},
      {"...", "download"},
      {". notes.txt", " notes.txt"},
      {"  notes.txt  ", "notes.txt"},
      {"\u3000notes.txt\u00a0", "notes.txt"},
      {"\tfile.pdf", "_file.pdf"},
      {"\u0085file.pdf", "_file.pdf"},
      {"report..pdf", "report.pdf"},
      {"report. . .pdf", "report.pdf"},
      {"notes.txt. . ", "notes.txt"},
      {"___.csv", "download.csv"},
      {"a.b.c", "a.b.c"},
      {"Con.Txt", "_Con.Txt"},
      {"lpt9", "_lpt9"},
      {"nul.tar.gz", "nul.tar.gz"},
      {"COM10.txt", "COM10.txt"},
      {"COM0.txt", "COM0.txt"},
      {"a\"b*c:d<e>f?g|h", "a_b_c_d_e_f_g_h"},
      {"", "download"},
      {".hidden", "hidden"},
      {"\u00e9t\u00e9 \U0001F600.pdf", "\u00e9t\u00e9 \U0001F600.pdf"},
      {letters200 + ".pdf", std::string(116, 'q') + ".pdf"},
      {"x." + std::string(20, 'z'), "x." + std::string(15, 'z')},
      // Limits count code points, not bytes; a cut stem may end with a blank.
      {std::string(119, 'a') + " b.txt", std::string(116, 'a') + ".txt"},
      {std::string(115, 'a') + "  bcd.txt", std::string(115, 'a') + " .txt"},
      {std::string(130, 'e') + "\u00e9", std::string(120, 'e')},
      {std::string(100, 'e') + std::string(30, 'x') + ".\u00e9\u00e9\u00e9", std::string(100, 'e') + std::string(16, 'x') + ".\u00e9\u00e9\u00e9"},
  };
  EXPECT_EQ(safe_file_name(proposed_name(nullptr)), "download");
  for (const auto& c : cases) EXPECT_EQ(safe_file_name(c.proposed), c.saved) << c.proposed;
}

TEST(SaveFileName, BidirectionalFormattingCharactersAreReplacedLikeControls) {
  struct Case {
    std::string proposed, saved;
  };
  const Case cases[] = {
      // Shown as "exe.pdf" if the override were kept.
      {"\u202Efdp.exe", "_fdp.exe"},
      {"\u200Ea\u200Fb\u202Ac\u202Bd\u202Ce\u202Df\u2066g\u2067h\u2068i\u2069.txt", "_a_b_c_d_e_f_g_h_i_.txt"},
      // Replaced before trimming, and a stem of underscores only is no stem.
      {"\u202E\u2069.txt", "download.txt"},
      {"report.\u202Efdp", "report._fdp"},
      // Their neighbours in the same blocks are ordinary characters.
      {"a\u200Db\u200Cc\u2060d\u2065e.txt", "a\u200Db\u200Cc\u2060d\u2065e.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_file_name(c.proposed), c.saved) << c.proposed;
  const std::string header = "%E2%80%AEfdp.exe";
  EXPECT_EQ(safe_file_name(proposed_name(&header)), "_fdp.exe");
}

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(SaveFileName, LongNamesAreCutToTheFileSystemLimitBetweenCharacters) {
  const std::string cjk = "\u4E2D";                                      // 3 bytes, 1 UTF-16 unit
  const std::string emoji = "\U0001F600";                                // 4 bytes, 2 UTF-16 units
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one character of 18 bytes
  const std::string accented = cjk + "\u0301";                           // one character of 5 bytes
  const std::string flag = "\U0001F1FA\U0001F1EC";                       // one character of 8 bytes
  struct Case {
    std::string proposed;
    NameUnit unit;
    std::string saved;
  };
  // With ".pdf" the stem may take 255 - 13 - 5 - 4 = 233 bytes.
  const Case cases[] = {
      {repeat(cjk, 90) + ".pdf", NameUnit::kUtf8Bytes, repeat(cjk, 77) + ".pdf"},
      {repeat(emoji, 100) + ".pdf", NameUnit::kUtf8Bytes, repeat(emoji, 58) + ".pdf"},
      // Whole characters only: a cut by bytes alone would split the 13th
      // family, the 47th accented letter and the 29th flag.
      {repeat(family, 30) + ".pdf", NameUnit::kUtf8Bytes, repeat(family, 12) + ".pdf"},
      {repeat(accented, 56) + ".pdf", NameUnit::kUtf8Bytes, repeat(accented, 46) + ".pdf"},
      {"xy" + repeat(flag, 30) + ".pdf", NameUnit::kUtf8Bytes, "xy" + repeat(flag, 28) + ".pdf"},
      // One character longer than the room: cut between its code points.
      {"a" + repeat("\u0301", 119), NameUnit::kUtf8Bytes, "a" + repeat("\u0301", 118)},
      // The extension is kept whole and its bytes count.
      {repeat(cjk, 90) + "." + repeat(cjk, 15), NameUnit::kUtf8Bytes, repeat(cjk, 63) + "." + repeat(cjk, 15)},
      // Names that fit are left alone.
      {repeat(cjk, 77) + ".pdf", NameUnit::kUtf8Bytes, repeat(cjk, 77) + ".pdf"},
      {std::string(300, 'a') + ".pdf", NameUnit::kUtf8Bytes, std::string(116, 'a') + ".pdf"},
      // UTF-16: 120 characters of the Basic Multilingual Plane always fit.
      {repeat(cjk, 200) + ".pdf", NameUnit::kUtf16Units, repeat(cjk, 116) + ".pdf"},
      {repeat(emoji, 200) + ".pdf", NameUnit::kUtf16Units, repeat(emoji, 116) + ".pdf"},
      {repeat(emoji, 200) + "." + repeat(emoji, 15), NameUnit::kUtf16Units, repeat(emoji, 103) + "." + repeat(emoji, 15)},
  };
  for (const auto& c : cases) {
    const std::string saved = safe_file_name(c.proposed, c.unit);
    EXPECT_EQ(saved, c.saved) << c.proposed;
    EXPECT_TRUE(text::is_valid_utf8(saved));
    // The longest name a save can give the file, as its temporary file.
    EXPECT_LE(name_length(numbered_name(saved, 4294967295u) + ".part", c.unit), kMaxEntryLength) << c.proposed;
  }
}

TEST(SaveFileName, HeaderIsPercentDecodedOnlyWhenPrintableAscii) {
  struct Case {
    std::string header, name;
  };
  const Case cases[] = {
      {"%C3%A9", "\u00e9"},
      {"%c3%a9", "\u00e9"},
      {"\xC3\xA9", "download"},
      {"a\x7f", "download"},
      {"a\nb", "download"},
      {"a\tb", "a\tb"},
      {"%41", "A"},
      {"%zz", "%zz"},
      {"%4", "%4"},
      {"%", "%"},
      {"%%41", "%A"},
      {"%4g%41", "%4gA"},
      {"%FF%41", "\uFFFDA"},
      {"%E2%82", "\uFFFD"},
      {"Sales%20report%3A%20May.xlsx", "Sales report: May.xlsx"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(proposed_name(&c.header), c.name) << c.header;
}

TEST(SaveFileName, NumberedNamesGoBetweenStemAndExtension) {
  EXPECT_EQ(numbered_name("report.pdf", 2), "report (2).pdf");
  EXPECT_EQ(numbered_name("download", 9999), "download (9999)");
  EXPECT_EQ(numbered_name("a.b.c", 4294967295u), "a.b (4294967295).c");
}

TEST(SaveDownloadFolder, OverrideWhenAbsoluteElseDownloadsJoinedWithProductFolder) {
  const fs::path downloads = "/home/u/Downloads";
  struct Case {
    std::optional<std::string> override_value;
    std::optional<fs::path> downloads;
    std::string want;
  };
  const Case cases[] = {
      {std::nullopt, downloads, "/home/u/Downloads/Kestrune"},
      {"  /srv/exports \t", downloads, "/srv/exports"},
      {"\u3000/srv/exports\u2029", std::nullopt, "/srv/exports"},
      {"Exports", downloads, "/home/u/Downloads/Kestrune"},
      {"./Exports", downloads, "/home/u/Downloads/Kestrune"},
      {"   ", downloads, "/home/u/Downloads/Kestrune"},
      {"", downloads, "/home/u/Downloads/Kestrune"},
      {"/srv/\xff", downloads, "/home/u/Downloads/Kestrune"},  // not valid Unicode: as if unset
      {"Exports", std::nullopt, std::string(kNoDownloadsFolder)},
      {std::nullopt, std::nullopt, std::string(kNoDownloadsFolder)},
  };
  for (const auto& c : cases) {
    auto got = download_target_dir(c.downloads, c.override_value);
    EXPECT_EQ(got ? got->string() : got.error(), c.want) << c.override_value.value_or("(unset)");
  }
}

// The real adapter, with hooks that let a test fail or disturb single steps.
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
  platform::PosixSaveFiles real;
};

TEST(SaveDownloadFile, WritesTheBytesUnderAUniqueName) {
  TempDir dir;
  platform::PosixSaveFiles files;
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
  platform::PosixSaveFiles files;
  const std::string proposed = repeat("\u4E2D", 90) + ".pdf";
  const std::string name = safe_file_name(proposed);
  for (const fs::path& expected : {dir.path() / name, dir.path() / numbered_name(name, 2)}) {
    auto saved = save_download_file(files, dir.path(), proposed, "bytes");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, expected);
  }
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{name, numbered_name(name, 2)}));
}

TEST(SaveDownloadFile, SizeChecksComeBeforeTheFolder) {
  TempDir dir;
  platform::PosixSaveFiles files;
  const fs::path folder = dir.path() / "Kestrune";

  // Untouched anonymous pages cost no memory: a 1 GiB + 1 body for free.
  const std::size_t size = kMaxFileSize + 1;
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  const std::string_view body(static_cast<const char*>(map), size);

  EXPECT_EQ(save_download_file(files, folder, "x.bin", ""), std::unexpected(std::string(kEmptyFile)));
  EXPECT_EQ(save_download_file(files, folder, "x.bin", body), std::unexpected(std::string(kTooLarge)));
  EXPECT_FALSE(fs::exists(folder));

  auto saved = save_download_file(files, folder, "x.bin", body.substr(0, kMaxFileSize));
  ::munmap(map, size);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(fs::file_size(*saved), kMaxFileSize);
  EXPECT_EQ(names_in(folder), std::set<std::string>{"x.bin"});
}

TEST(SaveDownloadFile, FolderThatIsAFileCannotBeCreated) {
  TempDir dir;
  platform::PosixSaveFiles files;
  write_file(dir.path() / "plain", "x");
  for (const fs::path& folder : {dir.path() / "plain", dir.path() / "plain" / "below"}) {
    auto r = save_download_file(files, folder, "a.txt", "bytes");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Could not create the folder " + folder.string() + ": ")) << r.error();
    EXPECT_TRUE(r.error().ends_with(folder == dir.path() / "plain" ? " (os error 17)" : " (os error 20)")) << r.error();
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
  EXPECT_EQ(again.error(), "Could not save " + (folder / "all (4242).txt").string() + ": File exists (os error 17)");
  EXPECT_EQ(read_file(folder / "all (4242).txt"), "pid");
  EXPECT_FALSE(fs::exists(folder / "all (4242).txt.part"));
}

TEST(SaveDownloadConcurrency, SavesOfOneNameAtOnceEachGetTheirOwnFile) {
  TempDir dir;
  platform::PosixSaveFiles files;
  constexpr int kThreads = 8, kRounds = 25;
  std::barrier start(kThreads);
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

// The command through the router, on the real Linux adapters.
class FixedFolders final : public platform::KnownFolders {
 public:
  std::optional<fs::path> downloads_dir;
  std::expected<fs::path, std::string> app_data() const override { return std::unexpected("unknown path"); }
  std::expected<fs::path, std::string> downloads() const override {
    if (downloads_dir) return *downloads_dir;
    return std::unexpected("unknown path");
  }
};

TEST(SaveDownloadCommand, AnswersThroughTheRouter) {
  ::unsetenv("VORN_DOWNLOAD_DIR");
  TempDir dir;
  TaskRuntime runtime(2, 1);
  FixedFolders folders;
  platform::PosixSaveFiles files;
  GeneratedContext context = generate_context();
  Host host{.context = context, .runtime = runtime, .folders = &folders, .save_files = &files};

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
  const std::string folder = (dir.path() / "Kestrune").string();
  EXPECT_EQ(run(BodyForm::kRaw, std::string("\0\xff", 2), "Sales%20report%3A%20May.xlsx"),
            "ok \"" + folder + "/Sales report_ May.xlsx\"");
  EXPECT_EQ(run(BodyForm::kRaw, "x", std::nullopt), "ok \"" + folder + "/download\"");
  EXPECT_EQ(read_file(dir.path() / "Kestrune" / "Sales report_ May.xlsx"), std::string("\0\xff", 2));
}

TEST(XdgDownloads, UserDirsFileElseHomeDownloads) {
  const fs::path home = "/home/u";
  struct Case {
    std::string text;
    std::optional<fs::path> want;
  };
  const Case cases[] = {
      {"# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n", home / "Fetched"},
      {"XDG_DOWNLOAD_DIR=\"/data/in coming\"", fs::path("/data/in coming")},
      {"XDG_DOWNLOAD_DIR=\"$HOME/\"", std::nullopt},  // set to HOME: disabled
      {"XDG_DOWNLOAD_DIR=\"relative\"", std::nullopt},
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::parse_user_dirs_download(c.text, home), c.want) << c.text;

  // Sets a variable for the rest of the test, then puts the old value back.
  struct EnvGuard {
    const char* name;
    std::optional<std::string> old;
    EnvGuard(const char* n, const std::string& value) : name(n) {
      if (const char* v = std::getenv(n)) old = v;
      ::setenv(n, value.c_str(), 1);
    }
    ~EnvGuard() { old ? ::setenv(name, old->c_str(), 1) : ::unsetenv(name); }
  };
  TempDir dir;
  EnvGuard home_env("HOME", dir.path().string()), config_env("XDG_CONFIG_HOME", (dir.path() / "config").string());
  platform::XdgFolders folders;
  EXPECT_EQ(folders.downloads(), dir.path() / "Downloads");
  fs::create_directories(dir.path() / "config");
  write_file(dir.path() / "config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
  EXPECT_EQ(folders.downloads(), dir.path() / "Fetched");
  ::setenv("HOME", "relative", 1);
  EXPECT_FALSE(folders.downloads());
}

}  // namespace
}  // namespace vorn::savefile
