// A fault of the tests' own in the launcher's keeper alone, preloaded into
// a launch: its connection to the compositor refused as the system (no
// descriptor: POLLWATCH_TEST_KEEPER_FAULT=socket) or the compositor
// (nobody listening: =connect) would refuse it, or the keeper ended there
// as the OOM killer ends it (=end); or its read of the content the
// launcher sends broken (=content: its fourth read of the launcher's
// socket, after the hand-off's two and the word's, fails ECONNRESET); or
// the first keeper of a launch ended as the OOM killer ends it once it
// has said that it holds the content (=answered), or as it is told to
// give it back (=giveback), the keepers made after it left be. strace counts calls per
// process, and the keeper's first connection call is the launcher's first
// too; the keeper alone is the process named clipboard-keep. Not
// instrumented: every program of the launch loads it, env and sh too.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool Faulted(const char* call) {
  std::array<char, 17> name{};
  const char* wanted = std::getenv("POLLWATCH_TEST_KEEPER_FAULT");
  return wanted != nullptr && std::strcmp(wanted, call) == 0 &&
         ::prctl(PR_GET_NAME, name.data(), 0, 0, 0) == 0 && std::strcmp(name.data(), "clipboard-keep") == 0;
}

// The first keeper alone: it makes the file POLLWATCH_TEST_KEEPER_FAULT_ONCE
// names, and those after it find it there.
bool First() {
  const char* once = std::getenv("POLLWATCH_TEST_KEEPER_FAULT_ONCE");
  static const bool first =
      once != nullptr && ::open(once, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600) >= 0;
  return first;
}

template <class Call>
Call Real(const char* name) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): what dlsym gives is the function
  return reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int socket(int domain, int type, int protocol) {
  if (domain == AF_UNIX && Faulted("end")) {
    ::_exit(137);
  }
  if (domain == AF_UNIX && Faulted("socket")) {
    errno = EMFILE;
    return -1;
  }
  return Real<int (*)(int, int, int)>("socket")(domain, type, protocol);
}

// The socket's number in the keeper.
constexpr int kLauncherSocket = 3;

extern "C" ssize_t read(int fd, void* into, size_t size) {
  static int reads = 0;
  if (fd == kLauncherSocket && Faulted("content") && ++reads == 4) {
    errno = ECONNRESET;
    return -1;
  }
  const ssize_t got = Real<ssize_t (*)(int, void*, size_t)>("read")(fd, into, size);
  if (fd == kLauncherSocket && got == 1 && *static_cast<const char*>(into) == 'g' && Faulted("giveback") &&
      First()) {
    ::_exit(137);
  }
  return got;
}

extern "C" ssize_t send(int fd, const void* bytes, size_t size, int flags) {
  const ssize_t sent = Real<ssize_t (*)(int, const void*, size_t, int)>("send")(fd, bytes, size, flags);
  if (fd == kLauncherSocket && sent == 1 && *static_cast<const char*>(bytes) == 'k' && Faulted("answered") &&
      First()) {
    ::_exit(137);
  }
  return sent;
}

extern "C" int connect(int fd, const sockaddr* address, socklen_t length) {
  if (address != nullptr && address->sa_family == AF_UNIX && Faulted("connect")) {
    errno = ECONNREFUSED;
    return -1;
  }
  return Real<int (*)(int, const sockaddr*, socklen_t)>("connect")(fd, address, length);
}
