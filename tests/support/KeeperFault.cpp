// A fault of the tests' own in the launcher's keeper alone, preloaded into
// a launch: its connection to the compositor refused as the system (no
// descriptor: POLLWATCH_TEST_KEEPER_FAULT=socket) or the compositor
// (nobody listening: =connect) would refuse it, or the keeper ended there
// as the OOM killer ends it (=end); or its read of the content the
// launcher sends broken (=content: its fourth read of the launcher's
// socket, after the hand-off's two and the word's, fails ECONNRESET). strace counts calls per
// process, and the keeper's first connection call is the launcher's first
// too; the keeper alone is the process named clipboard-keep. Not
// instrumented: every program of the launch loads it, env and sh too.
#include <dlfcn.h>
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

extern "C" ssize_t read(int fd, void* into, size_t size) {
  // The socket's number in the keeper.
  constexpr int kLauncherSocket = 3;
  static int reads = 0;
  if (fd == kLauncherSocket && Faulted("content") && ++reads == 4) {
    errno = ECONNRESET;
    return -1;
  }
  return Real<ssize_t (*)(int, void*, size_t)>("read")(fd, into, size);
}

extern "C" int connect(int fd, const sockaddr* address, socklen_t length) {
  if (address != nullptr && address->sa_family == AF_UNIX && Faulted("connect")) {
    errno = ECONNREFUSED;
    return -1;
  }
  return Real<int (*)(int, const sockaddr*, socklen_t)>("connect")(fd, address, length);
}
