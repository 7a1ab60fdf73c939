#include "lib/run.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "lib/app.h"
#include "lib/opener_plugin.h"
#include "lib/router.h"
#include "lib/startup.h"
#include "platform/core_dumps.h"
#include "platform/file_size_limit.h"
#include "support/fatal.h"

namespace vorn {

int run(const platform::Ports& ports, std::unique_ptr<platform::Window> window) {
  // An exception that nothing catches (one leaving a thread, for example)
  // ends the process as any other fatal error does, not with an abort.
  end_fatally_on_terminate();
  platform::disable_core_dumps();
  platform::fail_writes_past_file_size_limit();
  Builder builder;
  builder.plugin(opener_plugin(true));
  builder.invoke_handler(invoke_handler);

  auto context = generate_context_on_thread();
  if (!context) return report_fatal(context.error());

  auto app = std::move(builder).build(std::move(*context), ports, std::move(window));
  if (!app) return report_fatal("error while running application: " + app.error());
  if (auto ran = app->run(); !ran) return report_fatal(ran.error());
  // The window has closed. The process ends here: tasks in flight are
  // abandoned and nothing of the host's own runs (no destructors, no pools
  // drained), as a connection or a job in progress must not hold it open.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}

}  // namespace vorn
