#include "db/resolved_path.h"

#include <system_error>
#include <vector>

#include "support/utf8_path.h"

namespace vorn::db {

namespace fs = std::filesystem;

namespace {

// The same limit as the usual system limit on links followed in one lookup.
constexpr int kMaxLinks = 40;

// Queues the elements of `p` (without its root) so that the first is taken next.
void push_elements(const fs::path& p, std::vector<fs::path>& pending) {
  const fs::path relative = p.relative_path();
  std::vector<fs::path> parts(relative.begin(), relative.end());
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) pending.push_back(*it);
}

}  // namespace

std::optional<fs::path> resolve_path(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return std::nullopt;

  fs::path out = absolute.root_path();
  std::vector<fs::path> pending;
  push_elements(absolute, pending);
  int links = 0;
  while (!pending.empty()) {
    const fs::path part = std::move(pending.back());
    pending.pop_back();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      out = out.parent_path();
      continue;
    }
    // Joined as text, so that an element such as "1:x" is never read as a
    // drive (the Windows form of std::filesystem reads it so whenever it
    // parses the element on its own).
    fs::path next = text::path_in_folder(out, part);
    const fs::file_status status = fs::symlink_status(next, ec);
    if (status.type() == fs::file_type::not_found) {
      out = std::move(next);
      continue;
    }
    if (ec) return std::nullopt;
    if (!fs::is_symlink(status)) {
      out = std::move(next);
      continue;
    }
    if (++links > kMaxLinks) return std::nullopt;
    const fs::path target = fs::read_symlink(next, ec);
    if (ec) return std::nullopt;
    // An absolute target starts over from its own root; a relative one
    // continues from the folder that holds the link.
    if (target.has_root_directory()) out = target.has_root_name() ? target.root_path() : out.root_name() / target.root_directory();
    push_elements(target, pending);
  }
  return out;
}

bool lies_inside(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (const fs::path& part : folder) {
    if (part.empty()) continue;  // a trailing separator
    if (p == path.end() || *p != part) return false;
    ++p;
  }
  return p != path.end();
}

}  // namespace vorn::db
