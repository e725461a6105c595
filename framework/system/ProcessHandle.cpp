#include "ProcessHandle.h"

#include <poll.h>
#include <unistd.h>

#include <fstream>
#include <string>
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

bool ProcessHandle::Names(std::string_view pidText) const {
  if (!Held()) {
    return false;
  }
  // A pidfd's fdinfo says whose it is ("Pid:\t1234"; -1 once reaped); no
  // other kind of descriptor has that line.
  std::ifstream info("/proc/self/fdinfo/" + std::to_string(fd_.Get()));
  for (std::string line; std::getline(info, line);) {
    if (line.rfind("Pid:", 0) == 0) {
      const std::size_t value = line.find_first_not_of(" \t", 4);
      const std::string_view pid =
          value == std::string::npos ? std::string_view() : std::string_view(line).substr(value);
      return pid == pidText || pid == "-1";
    }
  }
  return false;
}
