#include "framework/system/ReadToEnd.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

bool ReadToEnd(int fd, std::string& out, const std::function<bool()>& ready, std::size_t limit) {
  // Read through a buffer of its own: growing out ahead of each read would
  // clear, and then mostly throw away, a whole chunk every time.
  std::array<char, std::size_t{64} * 1024>
      chunk;  // NOLINT(cppcoreguidelines-pro-type-member-init): read() fills it
  for (;;) {
    if (out.size() > limit || (ready && !ready())) {
      return false;
    }
    // Never more than one byte past the limit: enough to know it is passed.
    const std::size_t room = limit == std::string::npos ? chunk.size() : limit - out.size() + 1;
    const ssize_t n = ::read(fd, chunk.data(), std::min(chunk.size(), room));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return n == 0;
    }
    out.append(chunk.data(), static_cast<std::size_t>(n));
  }
}
