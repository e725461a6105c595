#include "Termination.h"

#include "Shell.h"

namespace {

// kill's own word for "no": it ran, asked, and may not signal the process
// or found none. Any other failure (126 or 127 from a loader or a shell
// that could not run it, a status no kill gives) is no answer from kill.
constexpr int kKillSaidNo = 1;

}  // namespace

TerminationOutcome RequestTermination(const std::string& pid) {
  Shell shell;
  shell.SetTimeLimit(kTerminationTimeLimit);
  shell.Execute("kill", pid);
  if (shell.Succeeded()) {
    return TerminationOutcome::kRequested;
  }
  return shell.ExitStatus() == kKillSaidNo ? TerminationOutcome::kRefused : TerminationOutcome::kNotMade;
}
