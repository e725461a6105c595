// Starts pollwatch's guard as pollwatch does, from the descriptor layout
// its arguments name, and prints what the guard found at each of its
// descriptors: "3=pipe 4=PID 5=PID" (a pidfd by the PID it names, "null"
// for /dev/null, "other" for anything else); then sends the guard off.
//   guard_plan_probe GUARD WATCHED TARGET LAYOUT
// LAYOUT: "plain"; "low" (the pidfds at 3 and 5, so that the pipe comes
// between them); "stdin-closed" (a pidfd at 0). With LAYOUT "decoy:PID",
// the guard is given PID's pidfd for the watched process instead, told
// that pollwatch watches, and left to carry on: the probe prints the
// guard's PID and ends as a crash would, without a word.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "GuardProcess.h"
#include "InheritedDescriptors.h"
#include "ProcessHandle.h"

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
  const bool decoy = layout.rfind("decoy:", 0) == 0;
  ProcessHandle watched = ProcessHandle::Open(decoy ? layout.substr(6) : std::string(argv[2]));
  ProcessHandle target = ProcessHandle::Open(argv[3]);
  if (layout == "low") {
    // watched at 3, target moved from 4 to 5: the pipe then takes 4.
    const int moved = ::dup2(target.Descriptor(), 5);
    target = ProcessHandle::Adopt(UniqueFd(moved));
  }
  if (!watched.Held() || !target.Held()) {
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
  const std::string found = "3=" + Found(guard, 3) + " 4=" + Found(guard, 4) + " 5=" + Found(guard, 5) + "\n";
  GuardProcess::Dismiss();
  (void)std::fputs(found.c_str(), stdout);
  return 0;
}
