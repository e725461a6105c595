#pragma once

#include <cstddef>

// Reads exactly size bytes from fd into into, EINTR retried; false on an
// end of file or an error before they have all come.
bool ReadExactly(int fd, char* into, std::size_t size);
