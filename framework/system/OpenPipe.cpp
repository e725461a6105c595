#include "framework/system/OpenPipe.h"

#include <fcntl.h>
#include <unistd.h>

bool OpenPipe(UniqueFd& readEnd, UniqueFd& writeEnd) {
  readEnd.Reset();
  writeEnd.Reset();
  int fds[2];
#if defined(POLLWATCH_HAVE_PIPE2)
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    return false;
  }
  readEnd = UniqueFd(fds[0]);
  writeEnd = UniqueFd(fds[1]);
#else
  // Without pipe2 the flag comes a moment late: a thread that forks and
  // execs in that moment would pass the ends on. None of ours runs a
  // command but the main one.
  if (::pipe(fds) != 0) {
    return false;
  }
  readEnd = UniqueFd(fds[0]);
  writeEnd = UniqueFd(fds[1]);
  if (::fcntl(readEnd.Get(), F_SETFD, FD_CLOEXEC) != 0 || ::fcntl(writeEnd.Get(), F_SETFD, FD_CLOEXEC) != 0) {
    readEnd.Reset();
    writeEnd.Reset();
    return false;
  }
#endif
  return true;
}
