#include "support/utf8_path.h"

namespace vorn::text {

std::string path_utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path path_from_utf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::filesystem::path path_in_folder(const std::filesystem::path& folder, const std::filesystem::path& name) {
  const std::filesystem::path base = folder.empty() ? std::filesystem::path(".") : folder;
  std::filesystem::path::string_type text = base.native();
  // A separator where `/` would put one: none after a folder that ends with
  // one, or after a bare drive ("C:x" is x in that drive's current folder).
  if (base.has_filename()) text += std::filesystem::path::preferred_separator;
  text += name.native();
  return std::filesystem::path(std::move(text));
}

}  // namespace vorn::text
