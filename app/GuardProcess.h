#pragma once

#include <sys/types.h>

#include <string>

class ProcessHandle;

// The guard: a small program of pollwatch's own, without the toolkit or a
// display connection, that carries the job on where pollwatch's process
// ends unasked. The toolkit ends a process whose display goes (exit(1) on
// X11, _exit(1) on Wayland) with no way to go on, and the end of a session
// is exactly when a watched program ends; so is a crash, SIGKILL or the
// OOM killer. The guard is started by exec, holds the pair and the two
// process handles by inheritance, and blocks on a pipe: no timer, no
// listing, until pollwatch's end closes it. Every end pollwatch is asked
// for (a quit of any status, SIGTERM, SIGINT, SIGHUP) sends it one message
// first, and it goes too.
//
// There is one guard a process, started by Start and sent off by Dismiss
// or the termination signals' handler; nothing in between touches it.
class GuardProcess {
 public:
  // Where the guard's binary is: set once, before Open, by the program's
  // main. Where none is set (the tests that drive the window in their own
  // process), no guard is started.
  static void Use(std::string path);
  // The guard where it lies from this program's own binary: fromBin
  // (relative to it) as installed, else beside it, as built. Empty where
  // neither is there, or this system cannot say where the binary is.
  [[nodiscard]] static std::string Beside(const std::string& fromBin);
  // Installs the handler that sends the guard off before SIGTERM, SIGINT
  // or SIGHUP ends the process as they would have. A signal that is
  // ignored stays ignored.
  static void SendOffOnTerminationSignals();

  // Starts the guard for this pair, the processes held as they are;
  // false where it could not be started: pollwatch then watches alone,
  // as it always did.
  static bool Start(const std::string& watched, const std::string& target,
                    const ProcessHandle& watchedProcess, const ProcessHandle& targetProcess);
  // Tells the guard that pollwatch watches: from now on, pollwatch's end
  // unasked is the guard's cue. Until then it is no cue: a pollwatch that
  // dies before it could tell its starter leaves the job to the starter.
  static void Arm();
  // Tells the guard that pollwatch's firings began to be left undecided
  // (undecided), or that one decided again: a guard that carries the job on
  // carries the outage's minute on from where pollwatch had it.
  static void TellOutage(bool undecided);
  // Tells the guard to go and reaps it, waiting a second at the most.
  static void Dismiss();
  // The guard's PID while one stands by, else -1.
  [[nodiscard]] static pid_t Pid();
};
