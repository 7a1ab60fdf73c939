// Fatal errors: how the program reports an error it cannot go on from and
// ends with its fatal exit code, at start-up and inside the running loop.
#pragma once

#include <exception>
#include <string_view>
#include <utility>

namespace vorn {

// Exit code of every fatal error.
inline constexpr int kFatalExitCode = 101;

// Writes text and a line end to standard error, the only place a fatal text
// goes. Returns kFatalExitCode, for an entry point to end with.
int report_fatal(std::string_view text);

// Reports text as report_fatal does and ends the process at once with
// kFatalExitCode: standard output and error are flushed, and nothing else of
// the program runs (no destructors, no exit handlers), as when the window
// closes. Callable from any thread, also while an exception is in flight.
[[noreturn]] void end_fatally(std::string_view text) noexcept;

// Ends the process as end_fatally does, with the message of `error` (which
// holds an exception): what() of a std::exception, "unknown error" for
// anything else, as a failing context thread reports it.
[[noreturn]] void end_fatally(std::exception_ptr error) noexcept;

// Installs the last resort: from then on std::terminate (an exception that
// leaves a thread's function or a noexcept function) ends the process as
// end_fatally does, with the message of the exception in flight.
void end_fatally_on_terminate();

// Runs the body of a callback that the window toolkit (GTK, Win32, WebView2)
// calls: its result, or, when it throws, the end of the process with the
// error's message and kFatalExitCode. Every such callback runs its body
// through this, because an exception must not leave it: unwinding through
// the toolkit's own frames, which were not built for exceptions (C code, or
// a COM caller), is undefined, and the toolkit would be left in the middle
// of delivering its event.
//
// It ends the process where it stands rather than quitting the loop and
// reporting after it: quitting returns into the toolkit with the event half
// handled and lets the loop deliver further events before it stops, on
// state the failure may have left broken. Nothing is lost by ending at once,
// since the loop's normal end does not run the program's own clean-up
// either.
template <class F>
decltype(auto) guard_callback(F&& body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (...) {
    end_fatally(std::current_exception());
  }
}

// A plain function F as a callback for the toolkit: the same signature, its
// body run through guard_callback. For callbacks registered by function
// pointer: G_CALLBACK(guarded<decide_policy>).
template <auto F>
struct Guarded;
template <class R, class... A, R (*F)(A...)>
struct Guarded<F> {
  static R call(A... args) noexcept {
    return guard_callback([&]() -> R { return F(std::forward<A>(args)...); });
  }
};
template <auto F>
inline constexpr auto guarded = &Guarded<F>::call;

}  // namespace vorn
