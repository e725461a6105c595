#include "framework/system/ProcessHandle.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <string>
#include <utility>

#include "framework/system/OpenPidfd.h"
#include "framework/system/PlainProcessId.h"
#include "framework/system/PollUntil.h"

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

bool ProcessHandle::Names(std::string_view pidText) const {
  if (!Held()) {
    return false;
  }
  // A pidfd's fdinfo says whose it is ("Pid:\t1234"; -1 once reaped); no
  // other kind of descriptor has that line.
  // Made without the heap: the guard, which asks, stands by with none.
  constexpr std::string_view kFolder = "/proc/self/fdinfo/";
  std::array<char, 48> path{};
  std::copy(kFolder.begin(), kFolder.end(), path.begin());
  (void)std::to_chars(path.data() + kFolder.size(), path.data() + path.size() - 1, fd_.Get());
  const UniqueFd info(::open(path.data(), O_RDONLY | O_CLOEXEC));
  // A few hundred bytes, which /proc gives in one read.
  std::array<char, 1024> text;  // NOLINT(cppcoreguidelines-pro-type-member-init): read() fills it
  ssize_t got = -1;
  while (info.Valid() && (got = ::read(info.Get(), text.data(), text.size())) < 0 && errno == EINTR) {
  }
  if (got <= 0) {
    return false;
  }
  for (std::string_view rest(text.data(), static_cast<std::size_t>(got)); !rest.empty();) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (line.substr(0, 4) == "Pid:") {
      line.remove_prefix(4);
      line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
      return line == pidText || line == "-1";
    }
  }
  return false;
}
