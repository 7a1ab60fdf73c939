// The site packer's parts: inline scripts, packing with its cache, the
// perfect hash and the streams it writes.
#include "tools/site_pack.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "site/site_table.h"

namespace vorn::site::pack {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("vorn-site-pack-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void write(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A brotli stream that holds the content as one uncompressed meta-block
// (up to 65536 bytes) followed by the empty last meta-block.
std::string uncompressed_stream(std::string_view content) {
  // WBITS 16 is the single bit 0. The meta-block header: ISLAST 0,
  // MNIBBLES 4 (0), MLEN-1 in 16 bits, ISUNCOMPRESSED 1; then padding to a
  // byte boundary, the bytes, and ISLAST 1 + ISLASTEMPTY 1.
  std::uint64_t bits = 0;
  int n = 0;
  auto put = [&](std::uint64_t v, int width) {
    bits |= v << n;
    n += width;
  };
  put(0, 1);
  put(0, 1);
  put(0, 2);
  put(content.size() - 1, 16);
  put(1, 1);
  std::string out;
  while (n > 0) {
    out.push_back(static_cast<char>(bits & 0xFF));
    bits >>= 8;
    n -= 8;
  }
  out.append(content);
  out.push_back(static_cast<char>(0x03));
  return out;
}

TEST(SitePack, InlineScripts) {
  struct Case {
    std::string_view html;
    std::vector<std::string_view> scripts;
  };
  const Case cases[] = {
      {"<script>a()</script>", {"a()"}},
      {"<SCRIPT type=\"module\">b()</Script >", {"b()"}},
      {"<script src=\"/x.js\"></script><script>\n c() \n</script>", {"\n c() \n"}},
      {"<!-- <script>hidden()</script> --><script>d()</script>", {"d()"}},
      {"<script data-x=\"a>b\" data-y='c>d'>e()</script>", {"e()"}},
      {"<script>if (a </b) f('</div>')</script>", {"if (a </b) f('</div>')"}},
      {"<scripts>no</scripts><noscript>no</noscript>", {}},
      {"<script>unterminated", {}},
      {"<p>no scripts</p>", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.html));
    EXPECT_EQ(inline_scripts(c.html), c.scripts);
  }
}

TEST(SitePack, DigestSource) {
  // SHA-256 of the empty text and of "abc", in the hash source form.
  EXPECT_EQ(digest_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(digest_source("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

TEST(SitePack, PacksDistinctContentOnceWithDigests) {
  TempDir dir;
  fs::path site = dir.path() / "site";
  write(site / "index.html", "<html><script>boot()</script><script src=/a.js></script><script>go()</script></html>");
  write(site / "nested/page.html", "<p>none</p>");
  write(site / "a.js", "same");
  write(site / "copy/b.mjs", "same");
  write(site / "c.JS", "not a script key");
  write(site / "data.bin", std::string("\0\1\2", 3));
  PackedSite packed = pack(read_site(site), {}, 2);

  EXPECT_EQ(packed.keys, (std::vector<std::string>{"/a.js", "/c.JS", "/copy/b.mjs", "/data.bin", "/index.html",
                                                    "/nested/page.html"}));
  EXPECT_EQ(packed.streams.size(), 5u);
  EXPECT_EQ(packed.stream_of[0], packed.stream_of[2]);
  for (std::size_t i = 0; i < packed.keys.size(); ++i) {
    auto back = decompress(packed.streams[packed.stream_of[i]]);
    ASSERT_TRUE(back);
    std::ifstream in(site / packed.keys[i].substr(1), std::ios::binary);
    EXPECT_EQ(*back, std::string(std::istreambuf_iterator<char>(in), {}));
  }
  EXPECT_EQ(packed.script_digests, (std::vector<std::string>{digest_source("same"), digest_source("same")}));
  ASSERT_EQ(packed.inline_digests.size(), 2u);
  EXPECT_EQ(packed.inline_digests[0].first, "/index.html");
  EXPECT_EQ(packed.inline_digests[0].second, (std::vector<std::string>{digest_source("boot()"), digest_source("go()")}));
  EXPECT_EQ(packed.inline_digests[1].first, "/nested/page.html");
  EXPECT_TRUE(packed.inline_digests[1].second.empty());
  EXPECT_EQ(blob(packed).size(), [&] {
    std::size_t n = 0;
    for (const auto& s : packed.streams) n += s.size();
    return n;
  }());
}

TEST(SitePack, CacheIsUsedOnlyWhileItGivesBackTheContent) {
  TempDir dir;
  fs::path site = dir.path() / "site", cache = dir.path() / "cache";
  const std::string content(5000, 'x');
  write(site / "big.js", content);
  PackedSite first = pack(read_site(site), cache, 1);
  ASSERT_EQ(std::distance(fs::directory_iterator(cache), fs::directory_iterator()), 1);
  fs::path entry = fs::directory_iterator(cache)->path();

  // Another valid stream of the same content (here: stored uncompressed, so
  // it differs from what the packer makes) is taken from the cache as it is.
  std::string stored = uncompressed_stream(content);
  ASSERT_NE(stored, first.streams[0]);
  ASSERT_EQ(decompress(stored), content);
  write(entry, stored);
  EXPECT_EQ(pack(read_site(site), cache, 1).streams[0], stored);

  // A damaged entry is replaced by a fresh stream.
  write(entry, "garbage");
  PackedSite again = pack(read_site(site), cache, 1);
  EXPECT_EQ(decompress(again.streams[0]), content);
  std::ifstream in(entry, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), again.streams[0]);
}

TEST(SiteTable, PerfectHashFindsEveryKeyAndNothingElse) {
  std::mt19937 rng(7);
  std::set<std::string> unique;
  while (unique.size() < 5000) {
    std::string k = "/";
    for (int n = 1 + int(rng() % 30); n > 0; --n) k.push_back(static_cast<char>('a' + rng() % 26));
    unique.insert(k);
  }
  std::vector<std::string> keys(unique.begin(), unique.end());
  std::vector<std::string_view> views(keys.begin(), keys.end());
  KeyIndex index = build_key_index(views);
  std::vector<SiteFile> files;
  for (const auto& k : keys) files.push_back(SiteFile{k, {}});
  SiteTable table{files, index.displacements, index.slots, {}, {}};
  for (const auto& k : keys) {
    const SiteFile* f = table.find(k);
    ASSERT_NE(f, nullptr) << k;
    EXPECT_EQ(f->key, k);
  }
  for (const std::string& miss : std::vector<std::string>{"", "/", "/A", "/index.html", keys[0] + "X", "/" + keys[1]}) {
    ASSERT_FALSE(unique.contains(miss));
    EXPECT_EQ(table.find(miss), nullptr) << miss;
  }
  SiteTable empty{};
  EXPECT_EQ(empty.find("/index.html"), nullptr);
  KeyIndex none = build_key_index({});
  EXPECT_EQ(none.displacements.size(), 1u);
  EXPECT_EQ(none.slots.size(), 1u);
  std::string_view twice[] = {"/a", "/a"};
  EXPECT_THROW(build_key_index(twice), std::invalid_argument);
}

TEST(SiteTable, DecompressRoundTripsAndRefusesDamage) {
  std::mt19937 rng(3);
  std::string noise(300000, '\0');
  for (auto& c : noise) c = static_cast<char>(rng());
  for (const std::string& content : {std::string(), std::string("a"), std::string(1 << 20, 'z'), noise}) {
    std::string stream = compress(content);
    EXPECT_EQ(decompress(stream), content);
    EXPECT_EQ(decompress(stream + '\0'), std::nullopt);
    EXPECT_EQ(decompress(stream.substr(0, stream.size() - 1)), std::nullopt);
  }
  EXPECT_EQ(decompress(""), std::nullopt);
}

}  // namespace
}  // namespace vorn::site::pack
