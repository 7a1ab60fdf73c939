#include "support/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace vorn {

namespace {

// Written when terminate is called with no exception in flight (a joinable
// thread destroyed, for example): there is no message of its own.
constexpr std::string_view kNoError = "the program was ended without an error in flight";
constexpr std::string_view kUnknownError = "unknown error";

[[noreturn]] void on_terminate() noexcept {
  if (std::exception_ptr error = std::current_exception()) end_fatally(error);
  end_fatally(kNoError);
}

}  // namespace

int report_fatal(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  return kFatalExitCode;
}

void end_fatally(std::string_view text) noexcept {
  report_fatal(text);
  // std::exit would run the destructors of static objects while the task
  // runtime's workers may still be using them; _Exit ends every thread
  // first, but leaves the stdio buffers to the caller.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(kFatalExitCode);
}

void end_fatally(std::exception_ptr error) noexcept {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    end_fatally(e.what());
  } catch (...) {
    end_fatally(kUnknownError);
  }
}

void end_fatally_on_terminate() { std::set_terminate(on_terminate); }

}  // namespace vorn
