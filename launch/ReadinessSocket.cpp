/*
 * Binds a non-blocking datagram socket to an abstract name and gathers the lines that one process
 * sends to it. ReadyFrom drains the queue into lines_, and Field searches only what ReadyFrom has
 * already stored there. Since lines_ outlasts a call, READY=1 and the other fields may come in
 * separate datagrams.
 */
#include "launch/ReadinessSocket.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sstream>

Made<std::unique_ptr<ReadinessSocket>, int> ReadinessSocket::Open() {
  std::unique_ptr<ReadinessSocket> socket(new ReadinessSocket);
  socket->fd_ = UniqueFd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket->fd_.Valid()) {
    return Made<std::unique_ptr<ReadinessSocket>, int>::Not(errno);
  }
  // Set before the bind, so that no datagram can arrive without the credentials ReadyFrom checks.
  const int on = 1;
  if (::setsockopt(socket->fd_.Get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
    return Made<std::unique_ptr<ReadinessSocket>, int>::Not(errno);
  }
  // Bound with no name, the kernel gives one nobody else has.
  sockaddr_un name{};
  name.sun_family = AF_UNIX;
  // The length covers the family alone, which is what asks for a name; the full size would bind
  // one made of NULs.
  if (::bind(socket->fd_.Get(), reinterpret_cast<const sockaddr*>(&name), sizeof(sa_family_t)) != 0) {
    return Made<std::unique_ptr<ReadinessSocket>, int>::Not(errno);
  }
  socklen_t length = sizeof name;
  if (::getsockname(socket->fd_.Get(), reinterpret_cast<sockaddr*>(&name), &length) != 0 ||
      length <= offsetof(sockaddr_un, sun_path) + 1 || name.sun_path[0] != '\0') {
    return Made<std::unique_ptr<ReadinessSocket>, int>::Not(errno);
  }
  // "@" in place of the leading NUL, as NOTIFY_SOCKET writes an abstract name.
  const std::size_t size = length - offsetof(sockaddr_un, sun_path);
  // The size counts the leading NUL: a length of 8 with sun_path at offset 2 gives 6 characters,
  // the NUL and five more.
  socket->address_.assign(name.sun_path, size);
  socket->address_.front() = '@';
  return socket;
}

bool ReadinessSocket::ReadyFrom(pid_t sender) {
  if (sender != sender_) {
    sender_ = sender;
    lines_.clear();
  }
  const auto ready = [&] { return std::find(lines_.begin(), lines_.end(), "READY=1") != lines_.end(); };
  for (;;) {
    std::array<char, 4096> text{};
    iovec part{text.data(), text.size()};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(ucred))> control{};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    const ssize_t n = ::recvmsg(fd_.Get(), &message, MSG_CMSG_CLOEXEC);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // An empty queue ends the loop here with EAGAIN; any other error also answers from the lines
    // held so far.
    if (n < 0) {
      return ready();
    }
    pid_t from = 0;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
      if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_CREDENTIALS) {
        ucred credentials{};
        std::memcpy(&credentials, CMSG_DATA(header), sizeof credentials);
        from = credentials.pid;
      }
    }
    // A datagram over 4096 bytes is dropped whole, since its last line may be cut short.
    if (from != sender || (message.msg_flags & MSG_TRUNC) != 0) {
      continue;
    }
    std::istringstream lines(std::string(text.data(), static_cast<std::size_t>(n)));
    for (std::string line; std::getline(lines, line);) {
      lines_.push_back(line);
    }
  }
}

std::string ReadinessSocket::Field(const std::string& name) const {
  // The last one sent wins, as with any such line.
  std::string value;
  for (const std::string& line : lines_) {
    // The size test keeps the index in range; "STATUS" matches "STATUS=up" but not "STATUSES=1".
    if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 && line[name.size()] == '=') {
      value = line.substr(name.size() + 1);
    }
  }
  return value;
}
