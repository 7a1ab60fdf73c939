#include "lib/context.h"

#include <charconv>
#include <stdexcept>

namespace vorn {

std::optional<SemVer> parse_version(std::string_view text) {
  SemVer v;
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (p == end || *p != '.') return std::nullopt;
      ++p;
    }
    // Numbers have no leading zeros, as in semantic versioning.
    if (p == end || (*p == '0' && p + 1 != end && p[1] >= '0' && p[1] <= '9')) return std::nullopt;
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    if (ec != std::errc()) return std::nullopt;
    p = next;
  }
  if (p != end) return std::nullopt;
  return v;
}

GeneratedContext generate_context() {
  GeneratedContext ctx;
  ctx.config.windows.push_back(WindowSettings{});
  auto version = parse_version(kVersion);
  // The version text is a constant of the build; failing here means the build is broken.
  if (!version) throw std::runtime_error("invalid package version text");
  ctx.package = PackageDetails{kProductName, *version, "Vorn", "Vorn offline-first pharmacy POS desktop shell", kPackageName};
  ctx.access = build_access_tables();
  return ctx;
}

}  // namespace vorn
