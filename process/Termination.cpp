#include "Termination.h"

#include "Shell.h"

TerminationOutcome RequestTermination(const std::string& pid) {
  Shell shell;
  shell.SetTimeLimit(kTerminationTimeLimit);
  shell.Execute("kill", pid);
  if (!shell.Ran()) {
    return TerminationOutcome::kNotMade;
  }
  return shell.Succeeded() ? TerminationOutcome::kRequested : TerminationOutcome::kRefused;
}
