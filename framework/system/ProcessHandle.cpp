/*
 * Turns a text into a process ID and that into a pidfd, which Ended then polls without waiting.
 */
#include "ProcessHandle.h"

#include <poll.h>
#include <unistd.h>

#include <utility>

#include "OpenPidfd.h"
#include "PlainProcessId.h"
#include "PollUntil.h"

ProcessHandle::ProcessHandle() = default;
ProcessHandle::ProcessHandle(UniqueFd fd) : fd_(std::move(fd)) {}
ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept = default;

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept = default;

ProcessHandle::~ProcessHandle() = default;

ProcessHandle ProcessHandle::Open(std::string_view pidText) {
  const pid_t pid = PlainProcessId(pidText);
  // 0 is PlainProcessId's refusal: "007" or "12a" stops here, before a pidfd is asked for.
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
