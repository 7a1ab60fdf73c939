#include "platform/linux/window/main_thread.h"

#include <glib.h>

#include "support/fatal.h"

namespace vorn::platform {

void on_main_thread(Job job) {
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        guard_callback([p] { (*static_cast<Job*>(p))(); });
        return G_SOURCE_REMOVE;
      },
      new Job(std::move(job)), [](gpointer p) { delete static_cast<Job*>(p); });
}

}  // namespace vorn::platform
