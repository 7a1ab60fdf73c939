#include <gtest/gtest.h>

#include "support/utf8_path.h"

#include "platform/os.h"

#include <filesystem>

#include "savefile/file_name.h"
#include "savefile/save_download.h"
#include "support/text.h"
#include "support/utf8.h"

namespace vorn::savefile {
namespace {

namespace fs = std::filesystem;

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
      {"nul.tar.gz", "_nul.tar.gz"},
      {"COM10.txt", "COM10.txt"},
      {"COM0.txt", "_COM0.txt"},
      {"lpt\u00B3", "_lpt\u00B3"},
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
      // The cut leaves a device name before the first dot: safe, and still
      // within the limit.
      {"CON" + std::string(113, ' ') + "y.txt", "_CON" + std::string(112, ' ') + ".txt"},
      {std::string(100, 'e') + std::string(30, 'x') + ".\u00e9\u00e9\u00e9", std::string(100, 'e') + std::string(16, 'x') + ".\u00e9\u00e9\u00e9"},
  };
  EXPECT_EQ(safe_file_name(proposed_name(nullptr)), "download");
  for (const auto& c : cases) EXPECT_EQ(safe_file_name(c.proposed), c.saved) << c.proposed;
}

// Format characters are invisible, yet they hide or reorder what follows
// them: each becomes one underscore, as a control character does.
TEST(SaveFileName, FormatCharactersAreReplacedLikeControls) {
  struct Case {
    std::string proposed, saved;
  };
  const Case cases[] = {
      // Shown as "exe.pdf" if the override were kept.
      {"\u202Efdp.exe", "_fdp.exe"},
      {"\u200Ea\u200Fb\u202Ac\u202Bd\u202Ce\u202Df\u2066g\u2067h\u2068i\u2069.txt", "_a_b_c_d_e_f_g_h_i_.txt"},
      // Shown as "pad.pdf" followed by ".exe" that looks like another word.
      {"pad.pdf\u200B.exe", "pad.pdf_.exe"},
      {"pad.pdf\uFEFF.exe", "pad.pdf_.exe"},
      {"\u00ADa\u061Cb\u200Cc\u200Dd\u2060e\u2064f\u206Fg\U000E0041h\U000E007F.txt", "_a_b_c_d_e_f_g_h_.txt"},
      // Emoji sequences joined by U+200D fall apart into their pieces.
      {"\U0001F468\u200D\U0001F469.png", "\U0001F468_\U0001F469.png"},
      // Replaced before trimming, and a stem of underscores only is no stem.
      {"\u202E\u2069.txt", "download.txt"},
      {"\uFEFF\u200B.txt", "download.txt"},
      {"report.\u202Efdp", "report._fdp"},
      // Their neighbours, and other characters that show nothing, are kept.
      {"a\u00ACb\u061Bc\u061Dd\u2065e\u2010f\u034Fg\uFE0Fh\u3164i.txt",
       "a\u00ACb\u061Bc\u061Dd\u2065e\u2010f\u034Fg\uFE0Fh\u3164i.txt"},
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
  const std::string keycap = "1\uFE0F\u20E3";                            // one character of 7 bytes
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
      // Whole characters only: a cut by bytes alone would split the 34th
      // keycap, the 47th accented letter and the 29th flag.
      {repeat(keycap, 40) + ".pdf", NameUnit::kUtf8Bytes, repeat(keycap, 33) + ".pdf"},
      {repeat(accented, 56) + ".pdf", NameUnit::kUtf8Bytes, repeat(accented, 46) + ".pdf"},
      {"xy" + repeat(flag, 30) + ".pdf", NameUnit::kUtf8Bytes, "xy" + repeat(flag, 28) + ".pdf"},
      // A cut that leaves a device name: the name is made safe after the cut.
      {"CONx" + repeat("\u20D0", 112) + ".txt", NameUnit::kUtf8Bytes, "_CON.txt"},
      {"com1x" + repeat("\u20D0", 112) + ".txt", NameUnit::kUtf8Bytes, "_com1.txt"},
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
    EXPECT_TRUE(utf8::is_valid(saved));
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

// What counts as absolute follows the system's path rules; the Windows rules
// have a table of their own below.
#if !VORN_WINDOWS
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
#else
TEST(SaveDownloadFolder, OverrideWhenAbsoluteUnderWindowsRules) {
  const fs::path downloads = "C:\\Users\\u\\Downloads";
  const std::string joined = "C:\\Users\\u\\Downloads\\Kestrune";
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, joined},
      {"  D:\\Exports \t", "D:\\Exports"},
      {"D:/Exports", "D:/Exports"},
      {"\\\\server\\share\\x", "\\\\server\\share\\x"},
      {"D:Exports", joined},  // a drive without a separator: relative
      {"\\Exports", joined},   // one separator: relative to the current drive
      {"Exports", joined},
      {"   ", joined},
  };
  for (const auto& [value, want] : cases) {
    auto got = download_target_dir(downloads, value);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(text::path_utf8(*got), want) << value.value_or("(unset)");
  }
}
#endif

}  // namespace
}  // namespace vorn::savefile
