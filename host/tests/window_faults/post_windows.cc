#include <windows.h>

#include "platform/windows/window/ui_thread.h"
#include "window_faults/post.h"

namespace vorn::faults {

// The program has one window, of the window layer's class.
void post_to_window_thread(std::move_only_function<void()> job) {
  platform::win32::post_job(FindWindowW(L"VornMainWindow", nullptr), std::move(job));
}

}  // namespace vorn::faults
