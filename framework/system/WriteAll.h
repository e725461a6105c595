#pragma once

#include <string_view>

// Writes all of bytes to fd, EINTR retried; false on an error, or where
// nothing more can be written. A socket whose peer has gone fails (EPIPE)
// instead of ending the writer with SIGPIPE.
bool WriteAll(int fd, std::string_view bytes);
