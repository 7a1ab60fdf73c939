// Which built-in commands the page may call, and from where.
//
// Built-in commands are addressed as "plugin:{group}|{command}". The tables
// are built once with the generated context and never change: every granted
// command is allowed for the window "main" on the embedded site's pages only,
// and the link-opening command only for addresses inside scope 1.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

struct CommandGrant {
  enum class Context { kLocal, kRemote };
  Context context = Context::kLocal;
  // For a remote grant: the URL pattern the calling page's address must match.
  std::string_view remote_pattern;
  std::vector<std::string_view> windows;   // glob patterns on the window label
  std::vector<std::string_view> webviews;  // glob patterns on the web view label
  std::optional<std::uint32_t> scope;      // number of a command scope
};

// Allow and deny lists of URL patterns.
struct UrlScope {
  std::vector<std::string_view> allow;
  std::vector<std::string_view> deny;
};

struct AccessTables {
  // Keyed by "{group}|{command}".
  std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed;
  std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;
  std::map<std::uint32_t, UrlScope> scopes;
  std::map<std::string, UrlScope, std::less<>> group_scopes;
};

// Where a call comes from.
struct Caller {
  std::string_view window;   // label of the calling window
  std::string_view webview;  // label of the calling web view
  std::string_view origin;   // origin of the calling page, compared exactly
  // The calling page's full address, for remote grants with patterns.
  std::string_view url;
};

AccessTables build_access_tables();

// The grants that let `caller` run `command` ("{group}|{command}"), or none
// when the call is refused: denied first, then the allowed grants whose
// context the caller satisfies and whose web view patterns (tried first) or
// window patterns match.
std::optional<std::vector<const CommandGrant*>> check_command(const AccessTables& tables, std::string_view command,
                                                              const Caller& caller);

// Glob matching of a label: "*" any run, "?" one character, "[...]" a set.
bool glob_match(std::string_view pattern, std::string_view text);

// True when the address matches the URL pattern ("https://host/*" form:
// scheme and host exact, the default port only, the path by wildcard; user
// name, password, query and fragment are free). An address that is not a
// plain absolute URL (control characters, blanks, backslashes, non-ASCII in
// the authority) matches nothing.
bool url_matches(std::string_view pattern, std::string_view address);

// Whether the address may be opened under the scopes of the given grants and
// the group's scope: no deny entry matches and an allow entry does.
bool url_allowed(const AccessTables& tables, std::string_view group, const std::vector<const CommandGrant*>& grants,
                 std::string_view address);

}  // namespace vorn
