// The fixed configuration of the host: identity, the window `main`, the
// content policy and the package details. Every value is a constant of the
// build; nothing is read from disk or the environment. The generated context
// that carries them for the program (lib/context.h) adds what only the top
// layer uses: the access tables and the embedded site.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "generated/version.h"
#include "platform/os.h"
#include "platform/window_settings.h"

namespace vorn {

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

// Parses "MAJOR.MINOR.PATCH" (no pre-release or build tag); none on a bad text.
std::optional<SemVer> parse_version(std::string_view text);

}  // namespace vorn
