/*
 * Binds a Unix socket in a folder of its own and gathers what is sent there as lines. The socket
 * takes messages once the constructor returns: the kernel queues them until Lines is called. Lines
 * keeps a datagram whole as one line and leaves a stream's connection to ReadConnection, which
 * splits it at NULs.
 */
#include "tests/support/LogReceiver.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <array>
#include <cstring>
#include <stdexcept>
#include <string>

#include "tests/support/PrivateLog.h"

LogReceiver::LogReceiver(Kind kind)
    : kind_(kind),
      fd_(::socket(AF_UNIX, (kind == Kind::kStream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0)) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = SocketPath().string();
  // sun_path must hold the path and its NUL: of Linux's 108 bytes, a path may use 107.
  if (!fd_.Valid() || path.size() >= sizeof address.sun_path) {
    throw std::runtime_error("no socket for the log");
  }
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
  if (::bind(fd_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("the log's socket could not be bound");
  }
  if (kind == Kind::kStream && ::listen(fd_.Get(), 16) != 0) {
    throw std::runtime_error("the log's socket does not listen");
  }
}

void LogReceiver::ReadConnection() {
  const UniqueFd connection(::accept4(fd_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (!connection.Valid()) {
    return;
  }
  std::string bytes;
  std::array<char, 65536> chunk{};
  // Reads until the sender closes, or until two seconds pass without data, so that a connection
  // left open cannot block the test.
  for (;;) {
    pollfd readable{connection.Get(), POLLIN, 0};
    if (::poll(&readable, 1, 2000) <= 0) {
      break;
    }
    const ssize_t size = ::recv(connection.Get(), chunk.data(), chunk.size(), 0);
    if (size <= 0) {
      break;
    }
    bytes.append(chunk.data(), static_cast<std::size_t>(size));
  }
  // "a\0b" gives the line "a" and then "unterminated: b"; "a\0" gives "a" alone, as the erase
  // leaves nothing.
  for (std::size_t end = 0; !bytes.empty(); bytes.erase(0, end + 1)) {
    end = bytes.find('\0');
    if (end == std::string::npos) {
      lines_.push_back("unterminated: " + bytes);
      break;
    }
    lines_.push_back(bytes.substr(0, end));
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
    if (kind_ == Kind::kStream) {
      ReadConnection();
      continue;
    }
    const ssize_t size = ::recv(fd_.Get(), datagram.data(), datagram.size(), 0);
    if (size < 0) {
      return lines_;
    }
    lines_.emplace_back(datagram.data(), static_cast<std::size_t>(size));
  }
}
