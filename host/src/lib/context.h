// The fixed configuration of the host: identity, the window `main`, the
// content policy, and the generated context that carries them. Every value is
// a constant of the build; nothing is read from disk or the environment.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "generated/version.h"
#include "lib/access.h"
#include "platform/os.h"

namespace vorn {

namespace site {
struct SiteTable;
}

inline constexpr std::string_view kIdentifier = "ug.vorn.pharmacy.pos";
inline constexpr std::string_view kProductName = "Kestrune";
inline constexpr std::string_view kPackageName = "vorn-desktop";

// The configured content policy: six directives joined by "; ". The page
// protocol completes it for each HTML answer with digest and nonce sources.
inline constexpr std::string_view kContentPolicy =
    "default-src 'self'; "
    "script-src 'self' 'wasm-unsafe-eval'; "
    "img-src 'self' data: blob:; "
    "style-src 'self' 'unsafe-inline'; "
    "connect-src 'self' ipc: http://ipc.localhost https://www.googleapis.com https://oauth2.googleapis.com; "
    "worker-src 'self' blob:";

// Origins. The page and the command bridge each have their own; the build for
// each platform carries its own forms.
inline constexpr std::string_view kPageOrigin = platform::kWindows ? "http://vorn.localhost" : "vorn://localhost";
inline constexpr std::string_view kBridgeOrigin = platform::kWindows ? "http://ipc.localhost" : "ipc://localhost";
inline constexpr std::string_view kGoogleApiOrigin = "https://www.googleapis.com";
inline constexpr std::string_view kGoogleTokenOrigin = "https://oauth2.googleapis.com";
// The one address pattern the page may open in the system browser.
inline constexpr std::string_view kSignInScope = "https://accounts.google.com/*";

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string_view pre;    // empty: none
  std::string_view build;  // empty: none
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

struct PackageDetails {
  std::string_view name;
  SemVer version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

struct WindowSettings {
  std::string_view label = "main";
  bool create = true;
  std::string_view url = "index.html";
  std::string_view title = "Kestrune";
  double width = 1280, height = 800;
  std::optional<double> min_width = 1024, min_height = 640;
  std::optional<double> max_width, max_height;
  std::optional<double> x, y;
  bool center = false;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool fullscreen = false, maximized = false;
  bool focus = true, focusable = true, visible = true, decorations = true, shadow = true;
  bool transparent = false, always_on_top = false, always_on_bottom = false;
  bool skip_taskbar = false, content_protected = false, visible_on_all_workspaces = false;
  bool drag_drop_enabled = true, incognito = false, zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false, use_https_scheme = false, autofill = true;
};

struct HostConfig {
  std::string_view identifier = kIdentifier;
  std::string_view product_name = kProductName;
  std::string_view version = kVersion;
  std::vector<WindowSettings> windows;
  std::string_view csp = kContentPolicy;
  bool modify_csp = true;  // every directive may be completed when serving pages
  bool freeze_prototype = false;
  bool asset_protocol = false;
  bool with_global_api = false;
  std::string_view dev_url = "http://localhost:5173/";
  std::string_view frontend_dist = "../../web/dist";
  std::array<std::string_view, 4> icons = {"icons/32x32.png", "icons/128x128.png", "icons/icon.ico", "icons/icon.png"};
};

struct Icon {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // top-down rows
};

struct GeneratedContext {
  HostConfig config;
  PackageDetails package;
  std::optional<Icon> default_window_icon;
  AccessTables access;
  // The embedded site with its script digests; fixed for the program's life.
  const site::SiteTable* site = nullptr;
};

// Parses "MAJOR.MINOR.PATCH" (no pre-release or build tag); none on a bad text.
std::optional<SemVer> parse_version(std::string_view text);

// Builds the context. Called once at start-up on its own thread.
GeneratedContext generate_context();

}  // namespace vorn
