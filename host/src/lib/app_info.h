// The `app_info` command: which host the page is talking to.
#pragma once

#include <string>
#include <string_view>

namespace vorn {

inline constexpr std::string_view kAppInfoName = "vorn-desktop";
// The window framework and its major version.
#if defined(_WIN32)
inline constexpr std::string_view kAppInfoShell = "webview2-1";
#else
inline constexpr std::string_view kAppInfoShell = "webkitgtk-2";
#endif

// Writes {"name":...,"version":...,"shell":...} compactly into out.
void write_app_info(std::string& out);

}  // namespace vorn
