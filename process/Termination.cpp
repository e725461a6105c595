#include "process/Termination.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "framework/system/Shell.h"

namespace {

// kill's own word for "no": it ran, asked, and was told that it may not
// signal the process or that there is none, and said so. Any other end (126
// or 127 from a loader or a shell that could not run it, a 1 from a kill
// that failed before it asked, a signal) is no answer from kill.
constexpr int kKillSaidNo = 1;
// What the system answered it, as every kill says it in the C locale
// (procps, util-linux, BusyBox alike): the text of EPERM or ESRCH.
constexpr std::array<std::string_view, 2> kRefusals{"Operation not permitted", "No such process"};

bool SaysItWasRefused(const std::string& message) {
  return std::ranges::any_of(
      kRefusals, [&](std::string_view refusal) { return message.find(refusal) != std::string::npos; });
}

}  // namespace

TerminationOutcome RequestTermination(const std::string& pid) {
  Shell shell;
  shell.SetTimeLimit(kTerminationTimeLimit);
  shell.SetEnvironment("LC_ALL", "C");
  shell.KeepErrorOutput();
  shell.Execute("kill", pid);
  if (shell.Succeeded()) {
    return TerminationOutcome::kRequested;
  }
  return shell.ExitStatus() == kKillSaidNo && SaysItWasRefused(shell.Result()) ? TerminationOutcome::kRefused
                                                                               : TerminationOutcome::kNotMade;
}
