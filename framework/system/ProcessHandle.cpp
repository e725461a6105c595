#include "ProcessHandle.h"

#include <poll.h>
#include <unistd.h>

#include <utility>

#include "DescriptorWatch.h"
#include "OpenPidfd.h"
#include "PlainProcessId.h"
#include "PollUntil.h"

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
