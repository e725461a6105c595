/*
 * Takes a notification address out of the environment once, keeps it in the object, and sends
 * datagrams to it. Each send builds the socket address anew and uses a socket of its own, closed
 * on return.
 */
#include "framework/system/ReadinessNotice.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "framework/system/UniqueFd.h"

ReadinessNotice ReadinessNotice::TakeFromEnvironment() {
  ReadinessNotice notice;
  if (const char* address = std::getenv("NOTIFY_SOCKET"); address != nullptr) {
    // Copied before unsetenv, which may leave the pointer dangling.
    notice.address_ = address;
    (void)::unsetenv("NOTIFY_SOCKET");
  }
  return notice;
}

ReadinessNotice::Delivery ReadinessNotice::Send(std::string_view lines) const {
  sockaddr_un peer{};
  peer.sun_family = AF_UNIX;
  const bool abstract = !address_.empty() && address_.front() == '@';
  // A name as long as sun_path is refused too, so a path keeps a closing NUL from the zeroed
  // struct.
  if (address_.empty() || (address_.front() != '/' && !abstract) || address_.size() >= sizeof peer.sun_path) {
    return Delivery::kFailed;
  }
  std::memcpy(peer.sun_path, address_.data(), address_.size());
  if (abstract) {
    peer.sun_path[0] = '\0';
  }
  // Only the name's own bytes count: "@ab" gives the offset plus 3, as trailing zeros would become
  // part of an abstract name.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address_.size());
  const UniqueFd sender(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!sender.Valid()) {
    return Delivery::kFailed;
  }
  for (;;) {
    const ssize_t sent = ::sendto(sender.Get(), lines.data(), lines.size(), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&peer), length);
    if (sent >= 0) {
      return sent == static_cast<ssize_t>(lines.size()) ? Delivery::kTaken : Delivery::kFailed;
    }
    if (errno == ECONNREFUSED || errno == ENOENT) {
      return Delivery::kNobody;  // an abstract name unbound, or a path with no socket
    }
    if (errno != EINTR) {
      return Delivery::kFailed;
    }
  }
}
