#include "framework/system/OpenPidfd.h"

#if defined(POLLWATCH_HAVE_PIDFD_OPEN)
#include <sys/syscall.h>
#include <unistd.h>
#endif

UniqueFd OpenPidfd(pid_t pid) {
#if defined(POLLWATCH_HAVE_PIDFD_OPEN)
  return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
  (void)pid;
  return {};
#endif
}
