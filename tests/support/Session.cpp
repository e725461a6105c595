#include "Session.h"

#include <sys/wait.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "Helper.h"


std::int64_t MonotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

Session::Session(std::string pollwatchPath) : pollwatchPath_(std::move(pollwatchPath)) {}

void Session::StartWatched() {
  watched_ = std::make_unique<ChildProcess>(std::vector<std::string>{"sleep", "1000"});
}

std::int64_t Session::EndWatched() {
  watched_->KillAndReap(SIGKILL);
  return MonotonicNow();
}

void Session::StartTarget(bool stubborn) {
  const auto ready = dir_.Path() / "target.ready";
  target_ = std::make_unique<ChildProcess>(TargetArgv(stubborn, dir_.Path() / "target.terms", ready));
  if (!WaitUntil([&] { return std::filesystem::exists(ready); }, std::chrono::seconds(10))) {
    throw std::runtime_error("the target did not get ready");
  }
}

void Session::EndTarget() { target_->KillAndReap(SIGKILL); }

std::vector<std::int64_t> Session::TargetTerms() const {
  std::vector<std::int64_t> terms;
  std::istringstream lines(ReadFile(dir_.Path() / "target.terms"));
  for (std::int64_t t = 0; lines >> t;) {
    terms.push_back(t);
  }
  return terms;
}

void Session::OwnClipboard(const std::string& text) {
  const auto file = dir_.Write("handoff", text);
  clipboardOwner_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"xclip", "-quiet", "-selection", "clipboard", file.string()});
  if (!WaitUntil([&] { return ClipboardText() == text; }, std::chrono::seconds(10))) {
    throw std::runtime_error("xclip did not take the clipboard");
  }
}

std::string Session::ClipboardText() { return RunCommand({"xclip", "-o", "-selection", "clipboard"}); }

void Session::StartPollwatch() {
  pollwatch_ = std::make_unique<ChildProcess>(std::vector<std::string>{pollwatchPath_}, dir_.Path() / "out",
                                              dir_.Path() / "err");
}

std::optional<WindowGeometry> Session::StartWatching(bool stubbornTarget) {
  StartWatched();
  StartTarget(stubbornTarget);
  OwnClipboard(WatchedPid() + "," + TargetPid());
  StartPollwatch();
  return WaitForWindowAt(-1000, -1000, std::chrono::seconds(10));
}

std::optional<int> Session::WaitForExit(std::chrono::milliseconds timeout) {
  const std::optional<int> status = pollwatch_->WaitFor(timeout);
  if (!status) {
    return std::nullopt;
  }
  return WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
}

std::optional<WindowGeometry> Session::WaitForWindowAt(int x, int y, std::chrono::milliseconds timeout) {
  std::optional<WindowGeometry> found;
  WaitUntil(
      [&] {
        found = QueryWindow({"-name", "Polling"});
        // Mapped, not just made: a window can exist, named and placed,
        // before it is shown.
        return found && found->mapped && found->x == x && found->y == y;
      },
      timeout);
  return found && found->mapped && found->x == x && found->y == y ? found : std::nullopt;
}
