#include "lib/access.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "lib/context.h"

namespace vorn {

namespace {

// The built-in commands the page is granted, by group.
struct GrantedGroup {
  std::string_view group;
  std::vector<std::string_view> commands;
};

const std::vector<GrantedGroup>& granted_groups() {
  static const std::vector<GrantedGroup> groups = {
      {"app",
       {"name", "identifier", "version", "bundle_type", "framework_version", "supports_multiple_windows",
        "register_listener", "remove_listener"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
      {"menu",
       {"new", "create_default", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "text",
        "set_text", "is_enabled", "set_enabled", "set_accelerator", "set_icon", "is_checked", "set_checked",
        "set_as_app_menu", "set_as_window_menu", "set_as_help_menu", "set_as_windows_menu"}},
      {"opener", {"open_url"}},
      {"path", {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
      {"resources", {"close"}},
      {"tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template"}},
      {"webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
      {"window",
       {"get_all_windows", "available_monitors", "current_monitor", "primary_monitor", "monitor_from_point",
        "cursor_position", "inner_position", "outer_position", "inner_size", "outer_size", "scale_factor", "theme",
        "title", "is_maximized", "is_minimized", "is_fullscreen", "is_focused", "is_visible", "is_decorated",
        "is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_enabled", "is_always_on_top",
        "activity_name", "scene_identifier", "internal_toggle_maximize"}},
  };
  return groups;
}

constexpr std::uint32_t kSignInScopeId = 1;

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// '*' matches any run of characters; everything else matches itself.
bool wildcard_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// The parts of an absolute hierarchical address that matching looks at.
struct ParsedUrl {
  std::string scheme;
  std::string host;  // lower case
  std::string port;  // empty for the scheme's default port
  std::string path;
};

std::optional<ParsedUrl> parse_url(std::string_view s, bool allow_wildcards) {
  // Anything a browser would have to repair or reinterpret is refused, so the
  // address that is checked is the address that is opened.
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || c == '\\') return std::nullopt;
  }
  std::size_t colon = s.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_ascii_alpha(s[0])) return std::nullopt;
  ParsedUrl url;
  for (char c : s.substr(0, colon)) {
    if (!is_ascii_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    url.scheme.push_back(lower(c));
  }
  std::string_view rest = s.substr(colon + 1);
  if (!rest.starts_with("//")) return std::nullopt;  // only addresses with an authority can match
  rest.remove_prefix(2);
  std::size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority, port;
  if (authority.starts_with('[')) {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else if (std::size_t c = authority.rfind(':'); c != std::string_view::npos) {
    host = authority.substr(0, c);
    port = authority.substr(c + 1);
  }
  if (host.empty()) return std::nullopt;
  for (char c : host) {
    auto u = static_cast<unsigned char>(c);
    // Percent-encoded or non-ASCII host names would be decoded and mapped by a
    // browser; they never name the one allowed host, so they are refused.
    if (u >= 0x80 || c == '%' || (c == '*' && !allow_wildcards)) return std::nullopt;
    url.host.push_back(lower(c));
  }
  if (!port.empty()) {
    unsigned value = 0;
    for (char c : port) {
      if (!is_digit(c)) return std::nullopt;
    }
    auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec != std::errc() || value > 65535) return std::nullopt;
    const bool is_default = (url.scheme == "https" && value == 443) || (url.scheme == "http" && value == 80);
    if (!is_default) url.port = std::to_string(value);
  }
  std::size_t path_end = tail.find_first_of("?#");
  url.path = std::string(tail.substr(0, path_end));
  if (url.path.empty()) url.path.push_back('/');  // not "= \"/\"": GCC 12 -O2 reports a false -Wrestrict there
  return url;
}

}  // namespace

AccessTables build_access_tables() {
  AccessTables tables;
  for (const auto& group : granted_groups()) {
    for (std::string_view command : group.commands) {
      CommandGrant grant;
      grant.windows = {"main"};
      if (group.group == "opener") grant.scope = kSignInScopeId;
      std::string key(group.group);
      key.push_back('|');
      key.append(command);
      tables.allowed[key].push_back(std::move(grant));
    }
  }
  tables.scopes[kSignInScopeId] = UrlScope{{kSignInScope}, {}};
  return tables;
}

bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star_p = std::string_view::npos, star_t = 0;
  auto class_match = [&](std::size_t& pp, char c) -> std::optional<bool> {
    // pattern[pp] is '['; on success pp moves past the closing ']'.
    std::size_t i = pp + 1;
    bool negate = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
    if (negate) ++i;
    bool matched = false, first = true;
    while (i < pattern.size() && (pattern[i] != ']' || first)) {
      first = false;
      char lo = pattern[i];
      if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
        if (c >= lo && c <= pattern[i + 2]) matched = true;
        i += 3;
      } else {
        if (c == lo) matched = true;
        ++i;
      }
    }
    if (i >= pattern.size()) return std::nullopt;  // no closing bracket: a literal '['
    pp = i + 1;
    return matched != negate;
  };
  while (t < text.size()) {
    if (p < pattern.size()) {
      char pc = pattern[p];
      if (pc == '*') {
        star_p = p++;
        star_t = t;
        continue;
      }
      if (pc == '?') {
        ++p;
        ++t;
        continue;
      }
      if (pc == '[') {
        std::size_t next = p;
        if (auto m = class_match(next, text[t])) {
          if (*m) {
            p = next;
            ++t;
            continue;
          }
        } else if (text[t] == '[') {
          ++p;
          ++t;
          continue;
        }
      } else if (pc == text[t]) {
        ++p;
        ++t;
        continue;
      }
    }
    if (star_p == std::string_view::npos) return false;
    p = star_p + 1;
    t = ++star_t;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool url_matches(std::string_view pattern, std::string_view address) {
  auto pat = parse_url(pattern, true);
  auto url = parse_url(address, false);
  if (!pat || !url) return false;
  return pat->scheme == url->scheme && wildcard_match(pat->host, url->host) && pat->port == url->port &&
         wildcard_match(pat->path, url->path);
}

std::optional<std::vector<const CommandGrant*>> check_command(const AccessTables& tables, std::string_view command,
                                                              const Caller& caller) {
  const bool local = caller.origin == kPageOrigin;
  auto satisfies = [&](const CommandGrant& g) {
    return g.context == CommandGrant::Context::kLocal ? local : (!local && url_matches(g.remote_pattern, caller.url));
  };
  auto labels_match = [&](const CommandGrant& g) {
    for (auto p : g.webviews) {
      if (glob_match(p, caller.webview)) return true;
    }
    for (auto p : g.windows) {
      if (glob_match(p, caller.window)) return true;
    }
    return false;
  };
  if (auto d = tables.denied.find(command); d != tables.denied.end()) {
    if (std::any_of(d->second.begin(), d->second.end(), satisfies)) return std::nullopt;
  }
  auto a = tables.allowed.find(command);
  if (a == tables.allowed.end()) return std::nullopt;
  std::vector<const CommandGrant*> kept;
  for (const auto& g : a->second) {
    if (satisfies(g) && labels_match(g)) kept.push_back(&g);
  }
  if (kept.empty()) return std::nullopt;
  return kept;
}

bool url_allowed(const AccessTables& tables, std::string_view group, const std::vector<const CommandGrant*>& grants,
                 std::string_view address) {
  std::vector<const UrlScope*> scopes;
  for (const auto* g : grants) {
    if (!g->scope) continue;
    if (auto s = tables.scopes.find(*g->scope); s != tables.scopes.end()) scopes.push_back(&s->second);
  }
  if (auto s = tables.group_scopes.find(group); s != tables.group_scopes.end()) scopes.push_back(&s->second);
  bool allowed = false;
  for (const auto* s : scopes) {
    for (auto p : s->deny) {
      if (url_matches(p, address)) return false;
    }
    for (auto p : s->allow) allowed = allowed || url_matches(p, address);
  }
  return allowed;
}

}  // namespace vorn
