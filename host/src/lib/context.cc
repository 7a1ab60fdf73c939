#include "lib/context.h"

#include <cstdio>
#include <stdexcept>

#include "platform/window_icon.h"
#include "site/site_table.h"

namespace vorn {

GeneratedContext generate_context() {
  GeneratedContext ctx;
  ctx.config.windows.push_back(WindowSettings{});
  auto version = parse_version(kVersion);
  // The version text is a constant of the build; failing here means the build is broken.
  if (!version) throw std::runtime_error("invalid package version text");
  ctx.package = PackageDetails{kProductName, *version, "Vorn", "Vorn offline-first pharmacy POS desktop shell", kPackageName};
  ctx.access = build_access_tables();
  // Without its icon the window still opens, with none of its own.
  if (auto icon = platform::load_default_window_icon()) {
    ctx.default_window_icon = std::move(*icon);
  } else {
    std::fprintf(stderr, "failed to load the default window icon from the application icon resource: %s\n",
                 icon.error().c_str());
  }
  ctx.site = &site::embedded_site();
  return ctx;
}

}  // namespace vorn
