#include "ReadToEnd.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>

bool ReadToEnd(int fd, std::string& out, const std::function<bool()>& ready) {
  // Read through a buffer of its own: growing out ahead of each read would
  // clear, and then mostly throw away, a whole chunk every time.
  std::array<char, std::size_t{64} * 1024>
      chunk;  // NOLINT(cppcoreguidelines-pro-type-member-init): read() fills it
  for (;;) {
    if (ready && !ready()) {
      return false;
    }
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return n == 0;
    }
    out.append(chunk.data(), static_cast<std::size_t>(n));
  }
}
