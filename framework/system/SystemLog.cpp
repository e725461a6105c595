#include "framework/system/SystemLog.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "framework/system/UniqueFd.h"

namespace {

// syslog(3)'s timestamp, in local time: what every reader of the classic
// format expects before the identifier.
std::string Timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  std::array<char, 32> text{};
  if (::localtime_r(&now, &local) == nullptr ||
      std::strftime(text.data(), text.size(), "%b %e %T", &local) == 0) {
    return {};
  }
  return text.data();
}

void AppendEscaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
      out += c;
      continue;
    }
    out += '\\';
    out += static_cast<char>('0' + ((byte >> 6U) & 7U));
    out += static_cast<char>('0' + ((byte >> 3U) & 7U));
    out += static_cast<char>('0' + (byte & 7U));
  }
}

// Sends datagram on a socket of this type, without waiting for room: 0,
// else the reason it could not (EPROTOTYPE where the listener's socket is
// of the other type).
int SendOn(int type, const sockaddr_un& address, const std::string& datagram) {
  const UniqueFd socket(::socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket.Valid()) {
    return errno;
  }
  int connected = 0;
  while ((connected =
              ::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address),  // NOLINT: the sockets API
                        sizeof address)) < 0 &&
         errno == EINTR) {
  }
  if (connected < 0) {
    return errno;
  }
  // A stream listener reads lines that end in NUL, as syslog(3) sends them.
  const std::size_t size = datagram.size() + (type == SOCK_STREAM ? 1 : 0);
  ssize_t sent = 0;
  while ((sent = ::send(socket.Get(), datagram.c_str(), size, MSG_DONTWAIT | MSG_NOSIGNAL)) < 0 &&
         errno == EINTR) {
  }
  if (sent < 0) {
    return errno;
  }
  return sent == static_cast<ssize_t>(size) ? 0 : EMSGSIZE;
}

}  // namespace

std::string SystemLog::Datagram(Level level, std::string_view identifier, std::string_view text) {
  const int priority = LOG_USER | (level == Level::kError ? LOG_ERR : LOG_NOTICE);
  std::string out = "<" + std::to_string(priority) + ">" + Timestamp() + " ";
  AppendEscaped(out, identifier);
  out += "[" + std::to_string(::getpid()) + "]: ";
  AppendEscaped(out, text);
  return out;
}

bool SystemLog::Write(Level level, std::string_view identifier, std::string_view text) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, kSocketPath, sizeof address.sun_path - 1);
  const std::string datagram = Datagram(level, identifier, text);
  const int failed = SendOn(SOCK_DGRAM, address, datagram);
  return failed == 0 || (failed == EPROTOTYPE && SendOn(SOCK_STREAM, address, datagram) == 0);
}
