// A write past the process's limit on file size must fail like any other
// write, so that the call that made it answers with its own failure and the
// process goes on serving the others.
#pragma once

namespace vorn::platform {

// Called first thing at start, before any file is written. Linux: SIGXFSZ,
// whose default action ends the process when a write passes the file-size
// limit (RLIMIT_FSIZE, `ulimit -f`), is ignored, so that the write fails with
// EFBIG instead; programs this process starts inherit that. Windows: no such
// signal exists, and nothing changes.
void fail_writes_past_file_size_limit() noexcept;

}  // namespace vorn::platform
