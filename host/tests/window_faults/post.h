// Hands a job to the window's own thread through the window layer's queue,
// so that it runs inside the event loop as the layer's queued work does.
#pragma once

#include <functional>

namespace vorn::faults {

void post_to_window_thread(std::move_only_function<void()> job);

}  // namespace vorn::faults
