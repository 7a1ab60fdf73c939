// The program's start-up: assembles the application and runs its event loop.
#pragma once

#include <memory>

#include "platform/ports.h"
#include "platform/window.h"

namespace vorn {

// Assembles the application in its fixed order over the platform's ports and
// window, and runs the event loop on the calling (main) thread. When the
// window closes the process ends with exit code 0 without returning. Returns
// the exit code of a fatal start-up failure (101) after writing its text to
// standard error. A failure inside the running loop, or an exception that
// nothing catches on any thread, ends the process at once with 101 and its
// message on standard error.
int run(const platform::Ports& ports, std::unique_ptr<platform::Window> window);

}  // namespace vorn
