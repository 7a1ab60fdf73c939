// The standard streams of a program whose output is bytes, not text.
#pragma once

namespace vorn::platform {

// Puts standard output in binary mode before anything is written to it, so
// that every byte written reaches the stream as it is. Windows: the C
// library's streams start in text mode and write each "\n" as "\r\n".
// Linux: streams carry bytes already, and nothing changes.
void set_binary_stdout() noexcept;

}  // namespace vorn::platform
