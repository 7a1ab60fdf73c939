// Handing work to the main thread, where every GTK and WebKit call of the
// window must run.
#pragma once

#include <functional>

namespace vorn::platform {

using Job = std::move_only_function<void()>;

// Runs job on the main thread: at once when called on a thread that owns the
// default main context (the main thread inside the loop), otherwise from the
// loop's next turn. Callable from any thread. After the loop has ended the
// job never runs.
void on_main_thread(Job job);

}  // namespace vorn::platform
