// The program file's resources, read back from this test program, which
// carries the same resource script as the programs; and the window icon
// loaded from them.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "generated/version.h"
#include "platform/windows/wide.h"
#include "platform/windows/window_icon.h"

namespace vorn::platform {
namespace {

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string resource_bytes(const wchar_t* type, int id) {
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), type);
  if (found == nullptr) return {};
  HGLOBAL loaded = LoadResource(nullptr, found);
  return std::string(static_cast<const char*>(LockResource(loaded)), SizeofResource(nullptr, found));
}

// The images of an icon file (the source) by width, 256 written as 0.
std::map<int, std::string> icon_file_images(const std::string& ico) {
  std::map<int, std::string> images;
  std::uint16_t count;
  std::memcpy(&count, ico.data() + 4, 2);
  for (int i = 0; i < count; ++i) {
    const char* entry = ico.data() + 6 + 16 * i;
    std::uint32_t size, offset;
    std::memcpy(&size, entry + 8, 4);
    std::memcpy(&offset, entry + 12, 4);
    images[static_cast<unsigned char>(entry[0])] = ico.substr(offset, size);
  }
  return images;
}

#pragma pack(push, 2)
struct GroupEntry {
  BYTE width, height, colors, reserved;
  WORD planes, bit_count;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

TEST(ProgramResources, IconGroupHoldsThe32And256PngImages) {
  const std::string group = resource_bytes(RT_GROUP_ICON, 32512);
  ASSERT_GE(group.size(), 6u);
  WORD header[3];
  std::memcpy(header, group.data(), 6);
  EXPECT_EQ(header[0], 0);
  EXPECT_EQ(header[1], 1);
  ASSERT_EQ(header[2], 2);
  ASSERT_EQ(group.size(), 6 + 2 * sizeof(GroupEntry));

  const auto source = icon_file_images(read_file(VORN_TEST_ICON_SOURCE));
  const int widths[] = {32, 0};
  for (int i = 0; i < 2; ++i) {
    GroupEntry e;
    std::memcpy(&e, group.data() + 6 + i * sizeof e, sizeof e);
    EXPECT_EQ(e.width, widths[i]);
    EXPECT_EQ(e.height, widths[i]);
    EXPECT_EQ(e.bit_count, 32);
    const std::string image = resource_bytes(RT_ICON, e.id);
    EXPECT_EQ(e.bytes, image.size());
    EXPECT_TRUE(image.starts_with("\x89PNG\r\n\x1a\n"));
    ASSERT_TRUE(source.contains(widths[i]));
    EXPECT_EQ(image, source.at(widths[i])) << "image " << i;
  }
}

TEST(ProgramResources, ManifestIsTheCommonControlsDependency) {
  const std::string manifest = resource_bytes(RT_MANIFEST, 1);
  EXPECT_EQ(manifest, read_file(VORN_TEST_MANIFEST_SOURCE));
  EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos);
  EXPECT_NE(manifest.find("processorArchitecture=\"*\""), std::string::npos);
  // No other manifest is linked in beside it.
  EXPECT_EQ(resource_bytes(RT_MANIFEST, 2), "");
}

// One node of the version resource: its key, its value bytes and its
// children, read by the layout every node shares.
struct VersionNode {
  std::wstring key;
  WORD type = 0;
  std::string value;
  std::vector<VersionNode> children;
};

std::size_t align4(std::size_t n) { return (n + 3) & ~std::size_t(3); }

VersionNode parse_node(const char* p, std::size_t size) {
  VersionNode node;
  WORD length, value_length;
  std::memcpy(&length, p, 2);
  std::memcpy(&value_length, p + 2, 2);
  std::memcpy(&node.type, p + 4, 2);
  length = static_cast<WORD>(std::min<std::size_t>(length, size));
  std::size_t at = 6;
  while (at + 1 < length) {
    wchar_t c;
    std::memcpy(&c, p + at, 2);
    at += 2;
    if (c == 0) break;
    node.key.push_back(c);
  }
  at = align4(at);
  // Text values count UTF-16 units, binary values bytes.
  const std::size_t value_bytes = node.type == 1 ? value_length * 2u : value_length;
  node.value.assign(p + at, std::min<std::size_t>(value_bytes, length - std::min<std::size_t>(at, length)));
  at = align4(at + value_bytes);
  while (at + 6 <= length) {
    WORD child_length;
    std::memcpy(&child_length, p + at, 2);
    if (child_length == 0) break;
    node.children.push_back(parse_node(p + at, length - at));
    at = align4(at + child_length);
  }
  return node;
}

std::wstring text_value(const VersionNode& n) {
  std::wstring s(reinterpret_cast<const wchar_t*>(n.value.data()), n.value.size() / 2);
  while (!s.empty() && s.back() == L'\0') s.pop_back();
  return s;
}

TEST(ProgramResources, VersionResourceHoldsExactlyTheFiveStrings) {
  const std::string blob = resource_bytes(RT_VERSION, 1);
  ASSERT_FALSE(blob.empty());
  const VersionNode root = parse_node(blob.data(), blob.size());
  EXPECT_EQ(root.key, L"VS_VERSION_INFO");
  ASSERT_EQ(root.value.size(), sizeof(VS_FIXEDFILEINFO));
  VS_FIXEDFILEINFO fixed;
  std::memcpy(&fixed, root.value.data(), sizeof fixed);
  EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed.dwFileVersionMS, kVersionMajor << 16 | kVersionMinor);
  EXPECT_EQ(fixed.dwFileVersionLS, kVersionPatch << 16);
  EXPECT_EQ(fixed.dwProductVersionMS, kVersionMajor << 16 | kVersionMinor);
  EXPECT_EQ(fixed.dwProductVersionLS, kVersionPatch << 16);
  EXPECT_EQ(fixed.dwFileType, static_cast<DWORD>(VFT_APP));

  std::vector<const VersionNode*> tables;
  for (const auto& child : root.children) {
    if (child.key == L"StringFileInfo") {
      for (const auto& table : child.children) tables.push_back(&table);
    }
  }
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0]->key, L"000004b0");
  std::vector<std::pair<std::wstring, std::wstring>> strings;
  for (const auto& s : tables[0]->children) strings.emplace_back(s.key, text_value(s));
  const std::vector<std::pair<std::wstring, std::wstring>> expected = {
      {L"CompanyName", L"vorn"},        {L"FileDescription", L"Kestrune"}, {L"FileVersion", widen(kVersion)},
      {L"ProductName", L"Kestrune"},    {L"ProductVersion", widen(kVersion)},
  };
  EXPECT_EQ(strings, expected);

  // What the system's own reader finds in the program's file.
  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(self, &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(self, 0, size, info.data()));
  wchar_t* description = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\000004b0\\FileDescription",
                             reinterpret_cast<void**>(&description), &length));
  EXPECT_EQ(std::wstring(description), L"Kestrune");
}

TEST(WindowIcon, LoadSizeFallsBackTo32) {
  const struct {
    int w, h, want_w, want_h;
  } cases[] = {{0, 0, 32, 32}, {-1, 48, 32, 48}, {48, 0, 48, 32}, {256, 256, 256, 256}};
  for (const auto& c : cases) {
    const IconSize s = icon_load_size(c.w, c.h);
    EXPECT_EQ(s.width, c.want_w) << c.w;
    EXPECT_EQ(s.height, c.want_h) << c.h;
  }
}

// The loaded icon is the design: transparent outside its rounded corners,
// the white cross at the centre, deep teal (green above red and blue) beside
// it; so the channels are in RGBA order and the alpha came through.
TEST(WindowIcon, LoadsTheResourceAsRgbaAtTheRequestedSize) {
  for (int size : {32, 48, 256}) {
    auto icon = load_icon_resource({size, size});
    ASSERT_TRUE(icon) << icon.error();
    ASSERT_EQ(icon->width, static_cast<std::uint32_t>(size));
    ASSERT_EQ(icon->height, static_cast<std::uint32_t>(size));
    ASSERT_EQ(icon->rgba.size(), static_cast<std::size_t>(size) * size * 4);
    auto pixel = [&](int x, int y) { return &icon->rgba[(static_cast<std::size_t>(y) * size + x) * 4]; };
    EXPECT_EQ(pixel(0, 0)[3], 0) << size;
    EXPECT_EQ(pixel(size - 1, size - 1)[3], 0) << size;
    const std::uint8_t* centre = pixel(size / 2, size / 2);
    EXPECT_GT(centre[0], 230);
    EXPECT_GT(centre[1], 230);
    EXPECT_GT(centre[2], 230);
    EXPECT_EQ(centre[3], 255);
    const std::uint8_t* teal = pixel(size / 2, size / 10 + 1);
    EXPECT_EQ(teal[3], 255) << size;
    EXPECT_GT(teal[1], teal[0] + 40) << size;
    EXPECT_GT(teal[1], teal[2]) << size;
  }
}

TEST(WindowIcon, ConversionSwapsChannelsAndUsesTheMaskWithoutAlpha) {
  const std::uint8_t with_alpha[] = {1, 2, 3, 128, 4, 5, 6, 0};
  EXPECT_EQ(bgra_to_rgba(with_alpha, {}), (std::vector<std::uint8_t>{3, 2, 1, 128, 6, 5, 4, 0}));
  const std::uint8_t no_alpha[] = {1, 2, 3, 0, 4, 5, 6, 0};
  const std::uint32_t mask[] = {0, 0xFFFFFF};
  EXPECT_EQ(bgra_to_rgba(no_alpha, mask), (std::vector<std::uint8_t>{3, 2, 1, 255, 6, 5, 4, 0}));
}

}  // namespace
}  // namespace vorn::platform
