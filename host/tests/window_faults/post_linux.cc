/*
 * Passes each job unchanged to the Linux window layer's main-thread queue.
 */
#include "platform/linux/window/main_thread.h"
#include "window_faults/post.h"

namespace vorn::faults {

void post_to_window_thread(std::move_only_function<void()> job) { platform::on_main_thread(std::move(job)); }

}  // namespace vorn::faults
