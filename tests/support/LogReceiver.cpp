#include "LogReceiver.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <array>
#include <cstring>
#include <stdexcept>

#include "PrivateLog.h"

LogReceiver::LogReceiver() : fd_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = SocketPath().string();
  if (!fd_.Valid() || path.size() >= sizeof address.sun_path) {
    throw std::runtime_error("no socket for the log");
  }
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
  if (::bind(fd_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("the log's socket could not be bound");
  }
}

std::vector<std::string> LogReceiver::Prefix() const { return WithPrivateLogPrefix(SocketPath(), Stage()); }

std::vector<std::string> LogReceiver::Lines(std::chrono::milliseconds quiet) {
  std::array<char, 65536> datagram{};
  for (;;) {
    pollfd readable{fd_.Get(), POLLIN, 0};
    if (::poll(&readable, 1, static_cast<int>(quiet.count())) <= 0) {
      return lines_;
    }
    const ssize_t size = ::recv(fd_.Get(), datagram.data(), datagram.size(), 0);
    if (size < 0) {
      return lines_;
    }
    lines_.emplace_back(datagram.data(), static_cast<std::size_t>(size));
  }
}
