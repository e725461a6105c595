#include "launch/wayland/CompositorName.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <cstring>

std::string CompositorName(int fd) {
  sockaddr_un peer{};
  socklen_t size = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0 || peer.sun_family != AF_UNIX ||
      size <= offsetof(sockaddr_un, sun_path)) {
    return {};
  }
  const std::size_t length = size - offsetof(sockaddr_un, sun_path);
  // An abstract name starts with a NUL; a path may end with one.
  if (peer.sun_path[0] == '\0') {
    return length > 1 ? "@" + std::string(peer.sun_path + 1, length - 1) : std::string();
  }
  return {peer.sun_path, ::strnlen(peer.sun_path, length)};
}
