#include "lib/builtin.h"

#include "lib/access.h"
#include "call/args.h"
#include "lib/router.h"

namespace vorn {

namespace {

constexpr std::string_view kOpenUrl = "opener|open_url";

// The link-opening command: the address must lie inside the scopes of its
// grants, and no other program than the default handler may be named.
void open_url(Host& host, Call& call, std::vector<const CommandGrant*> grants) {
  auto args = read_args(call, "plugin:opener|open_url", Arg<std::string>{"url", json::read_string},
                        Arg<std::optional<std::string>>{"with", json::read_optional_string, true});
  if (!args) {
    call.reply.fail(args.error());
    return;
  }
  auto& [url, with] = *args;
  if (with || !url_allowed(host.context.access, "opener", grants, url)) {
    call.reply.fail("Not allowed to open url " + url);
    return;
  }
  if (auto opened = host.ports.links.open(url); !opened) {
    call.reply.fail(opened.error());
    return;
  }
  call.reply.ok("null");
}

}  // namespace

void deliver_builtin(Host& host, Call call) {
  std::string_view command = std::string_view(call.name).substr(kPluginPrefix.size());
  // The host has one window and one web view, both labelled "main".
  const Caller caller{"main", "main", call.origin, {}};
  auto grants = check_command(host.context.access, command, caller);
  if (!grants) {
    call.reply.fail(not_allowed_by_acl(call.name));
    return;
  }
  if (command == kOpenUrl) {
    host.runtime.spawn([&host, call = std::move(call), grants = std::move(*grants)]() mutable {
      open_url(host, call, std::move(grants));
    });
    return;
  }
  if (host.builtins != nullptr && host.builtins->run(command, call)) return;
  call.reply.fail(command_not_found(call.name));
}

}  // namespace vorn
