/*
 * Sends bytes in a loop, dropping what each call took, until none are left.
 */
#include "framework/system/WriteAll.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

bool WriteAll(int fd, std::string_view bytes) {
  bool socket = true;
  while (!bytes.empty()) {
    ssize_t wrote = socket ? ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) : -1;
    // The first ENOTSOCK switches to write() for good, within the same round, so a pipe costs one
    // failed send.
    if (socket && wrote < 0 && errno == ENOTSOCK) {
      socket = false;
    }
    if (!socket) {
      wrote = ::write(fd, bytes.data(), bytes.size());
    }
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote <= 0) {
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}
