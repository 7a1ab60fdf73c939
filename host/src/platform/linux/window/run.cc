#include "platform/linux/window/run.h"

#include <cstdio>
#include <string>

#include "lib/router.h"
#include "lib/startup.h"
#include "platform/linux/core_dumps.h"
#include "platform/linux/window/app.h"
#include "platform/linux/window/opener_plugin.h"

namespace vorn {

namespace {

int fatal(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return kFatalExitCode;
}

}  // namespace

int run() {
  platform::disable_core_dumps();
  window::Builder builder;
  builder.plugin(window::opener_plugin(true));
  builder.invoke_handler(invoke_handler);

  auto context = generate_context_on_thread();
  if (!context) return fatal(context.error());

  auto app = std::move(builder).build(std::move(*context));
  if (!app) return fatal("error while running application: " + app.error());
  return fatal(app->run());
}

}  // namespace vorn
