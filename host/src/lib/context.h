// The generated context: the fixed configuration with what the program builds
// from it once at start-up (the default window icon, the access tables and
// the embedded site). It belongs to the top layer; the services see only the
// fixed configuration (call/configuration.h).
#pragma once

#include <optional>

#include "call/configuration.h"
#include "lib/access.h"
#include "platform/window_settings.h"

namespace vorn {

namespace site {
struct SiteTable;
}

struct GeneratedContext {
  HostConfig config;
  PackageDetails package;
  std::optional<Icon> default_window_icon;
  AccessTables access;
  // The embedded site with its script digests; fixed for the program's life.
  const site::SiteTable* site = nullptr;
};

// Builds the context. Called once at start-up on its own thread.
GeneratedContext generate_context();

}  // namespace vorn
