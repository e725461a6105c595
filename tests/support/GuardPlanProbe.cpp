// Starts pollwatch's guard as pollwatch does, from the descriptor layout
// its arguments name, and prints what the guard found at each of its
// descriptors and how many more it has: "3=pipe 4=PID 5=PID more=0" (a
// pidfd by the PID it names, "null" for /dev/null, "other" for anything
// else); then sends the guard off.
//   guard_plan_probe GUARD WATCHED TARGET LAYOUT
// LAYOUT: "plain"; "low" (the pidfds at 3 and 5, so that the pipe comes
// between them); "stdin-closed" (a pidfd at 0); "inherited" (descriptors
// without close-on-exec at 9 and 200, as a starter may pass on);
// "target-unheld" (no handle of the target). With LAYOUT "decoy:PID" or
// "decoy-target:PID", the guard is given PID's pidfd for the watched
// process or the target instead, told that pollwatch watches, and left to
// carry on: the probe prints the guard's PID and ends as a crash would,
// without a word.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/GuardProcess.h"
#include "framework/system/InheritedDescriptors.h"
#include "framework/system/ProcessHandle.h"

namespace {

std::string Found(pid_t guard, int fd) {
  const std::string at = "/proc/" + std::to_string(guard);
  std::error_code failed;
  const std::string link = std::filesystem::read_symlink(at + "/fd/" + std::to_string(fd), failed).string();
  if (link.rfind("pipe:", 0) == 0) {
    return "pipe";
  }
  if (link == "/dev/null") {
    return "null";
  }
  std::ifstream info(at + "/fdinfo/" + std::to_string(fd));
  for (std::string line; std::getline(info, line);) {
    if (line.rfind("Pid:", 0) == 0) {
      return line.substr(line.find_first_not_of(" \t", 4));
    }
  }
  return "other";
}

// The guard's descriptors above its plan's: none, whatever its starter had.
// Its loader opens its libraries there for a moment as it starts: one that
// stays is asked after for two seconds before it counts.
int MoreThanFive(pid_t guard) {
  const auto count = [guard] {
    int more = 0;
    std::error_code failed;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(guard) + "/fd", failed)) {
      more += std::stoi(entry.path().filename().string()) > 5 ? 1 : 0;
    }
    return more;
  };
  int more = count();
  for (int tries = 0; more != 0 && tries < 100; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    more = count();
  }
  return more;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    return 2;
  }
  const std::string layout = argv[4];
  CloseDescriptorsExcept(-1);
  if (layout == "stdin-closed") {
    ::close(STDIN_FILENO);
  }
  if (layout == "inherited") {
    for (const int at : {9, 200}) {
      if (::dup2(STDERR_FILENO, at) != at) {
        return 5;
      }
    }
  }
  const bool decoyWatched = layout.rfind("decoy:", 0) == 0;
  const bool decoyTarget = layout.rfind("decoy-target:", 0) == 0;
  const bool decoy = decoyWatched || decoyTarget;
  const std::string decoyPid = layout.substr(layout.find(':') + 1);
  ProcessHandle watched = ProcessHandle::Open(decoyWatched ? decoyPid : std::string(argv[2]));
  ProcessHandle target;
  if (layout != "target-unheld") {
    target = ProcessHandle::Open(decoyTarget ? decoyPid : std::string(argv[3]));
  }
  if (layout == "low") {
    // watched at 3, target moved from 4 to 5: the pipe then takes 4.
    const int moved = ::dup2(target.Descriptor(), 5);
    target = ProcessHandle::Adopt(UniqueFd(moved));
  }
  // A decoy target stands beside a watched process that may be gone: the
  // listing alone says so then.
  if ((!watched.Held() && !decoyTarget) || (!target.Held() && layout != "target-unheld")) {
    return 3;
  }
  GuardProcess::Use(argv[1]);
  if (!GuardProcess::Start(argv[2], argv[3], watched, target)) {
    return 4;
  }
  const pid_t guard = GuardProcess::Pid();
  if (decoy) {
    GuardProcess::Arm();
    (void)std::printf("%d\n", static_cast<int>(guard));
    (void)std::fflush(stdout);
    ::_exit(0);
  }
  // Looked at once the guard has read its pair and acted on it: what it
  // was given is what it keeps.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string found = "3=" + Found(guard, 3) + " 4=" + Found(guard, 4) + " 5=" + Found(guard, 5) +
                            " more=" + std::to_string(MoreThanFive(guard)) + "\n";
  GuardProcess::Dismiss();
  (void)std::fputs(found.c_str(), stdout);
  return 0;
}
