#include "ProcessHandle.h"

#include <poll.h>
#include <unistd.h>

#include <utility>

#include "DescriptorWatch.h"
#include "PlainProcessId.h"
#include "PollUntil.h"

#if defined(__linux__)
#include <sys/syscall.h>
#endif

namespace {

// A pidfd, or an invalid descriptor wherever none can be had. Every
// failure means the same to the caller: go by the number. That covers
// ENOSYS and EPERM (an old kernel, or a seccomp filter that refuses the
// call), ESRCH (no such process), and running out of descriptors.
UniqueFd OpenPidfd(pid_t pid) {
#if defined(__linux__) && defined(SYS_pidfd_open)
  // Close-on-exec by itself: no command we run inherits it.
  return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
  (void)pid;
  return {};
#endif
}

}  // namespace

ProcessHandle::ProcessHandle() = default;
ProcessHandle::ProcessHandle(UniqueFd fd) : fd_(std::move(fd)) {}
ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept = default;

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
  if (this != &other) {
    watch_.reset();  // before the descriptor it watches is closed
    fd_ = std::move(other.fd_);
    watch_ = std::move(other.watch_);
  }
  return *this;
}

ProcessHandle::~ProcessHandle() = default;

ProcessHandle ProcessHandle::Open(std::string_view pidText) {
  const pid_t pid = PlainProcessId(pidText);
  if (pid == 0) {
    return {};
  }
  return ProcessHandle(OpenPidfd(pid));
}

bool ProcessHandle::Ended() const {
  if (!Held()) {
    return false;
  }
  // Readable from the moment the process ends; no wait.
  return ReadyNow(fd_.Get(), POLLIN);
}

bool ProcessHandle::EndsBy(Deadline deadline) const {
  return Held() && PollUntil(fd_.Get(), POLLIN, deadline);
}

void ProcessHandle::WhenEnded(std::function<void()> handler) {
  watch_.reset();
  if (Held()) {
    watch_ = std::make_unique<DescriptorWatch>(fd_.Get(), std::move(handler));
  }
}
