// A one-shot thread with a chosen name and stack size, joined at once.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>

namespace vorn {

// Runs job on a new thread named `name` (at most 15 bytes are kept) whose
// stack is exactly `stack_bytes`, and waits for it to end. The calling thread
// does nothing meanwhile. The error is the errno of a thread that could not
// be started; the job has then not run. Exceptions escaping the job are the
// caller's to catch inside it.
std::expected<void, int> run_on_stack_thread(const char* name, std::size_t stack_bytes, std::move_only_function<void()> job);

}  // namespace vorn
