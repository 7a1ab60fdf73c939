// The standard streams of a program whose input and output are bytes, not
// text.
#pragma once

namespace vorn::platform {

// Puts standard input and standard output in binary mode before anything is
// read or written, so that every byte passes as it is. Windows: the C
// library's streams start in text mode, which writes each "\n" as "\r\n",
// reads "\r\n" as "\n", and takes a 0x1A byte on input for the end of the
// stream. Linux: streams carry bytes already, and nothing changes.
void set_binary_stdio() noexcept;

}  // namespace vorn::platform
