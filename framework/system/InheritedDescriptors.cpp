#include "framework/system/InheritedDescriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// Every open descriptor from 3 up: those /proc (or /dev/fd) lists, else
// every number below the limit.
std::vector<int> OpenFrom3() {
  std::vector<int> open;
  for (const char* folder : {"/proc/self/fd", "/dev/fd"}) {
    DIR* listing = ::opendir(folder);
    if (listing == nullptr) {
      continue;
    }
    const int own = ::dirfd(listing);
    while (const dirent* entry = ::readdir(listing)) {
      char* end = nullptr;
      const long fd = std::strtol(entry->d_name, &end, 10);
      // The listing's own descriptor is left out, since closedir has closed it before a caller
      // acts on the list.
      if (end != entry->d_name && *end == '\0' && fd >= 3 && fd != own) {
        open.push_back(static_cast<int>(fd));
      }
    }
    ::closedir(listing);
    return open;
  }
  // With a limit of 1,024 the loop tries 3 to 1,023.
  const long limit = std::min(::sysconf(_SC_OPEN_MAX), 65'536L);
  for (int fd = 3; fd < limit; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0) {
      open.push_back(fd);
    }
  }
  return open;
}

}  // namespace

void MarkInheritedCloseOnExec() {
  for (const int fd : OpenFrom3()) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) {
      (void)::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
  }
}

void CloseDescriptorsExcept(int keep) {
  for (const int fd : OpenFrom3()) {
    if (fd != keep) {
      ::close(fd);
    }
  }
}

void OpenMissingStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0) {
      continue;
    }
    // The lowest free number is fd itself, as the lower ones are open.
    const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::close(null);
    }
  }
}

void CloseDescriptorsFrom(int first) {
  for (const int fd : OpenFrom3()) {
    if (fd >= first) {
      ::close(fd);
    }
  }
}
