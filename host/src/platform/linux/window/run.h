// The program's start-up: assembles the application and runs its event loop.
#pragma once

namespace vorn {

// Assembles the application in its fixed order and runs the event loop on
// the calling (main) thread. When the window closes the process ends with
// exit code 0 without returning. Returns the exit code of a fatal start-up
// failure (101) after writing its text to standard error.
int run();

}  // namespace vorn
