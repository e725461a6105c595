#pragma once

#include <sys/types.h>

// What a command is started with: argv[0] found on PATH, envp as its
// environment, stdoutFd as its standard output, /dev/null as its input
// and its error (with errorToOutput, stdoutFd too); the default
// disposition for every signal we handle or ignore, and an empty signal
// mask; with ownGroup, a process group of its own.
struct SpawnRequest {
  char* const* argv;
  char* const* envp;
  int stdoutFd;
  bool ownGroup;
  bool errorToOutput = false;
};

// The started command's PID, or -1 with the reason in error (the exec's
// own, where the command could not be run: a child that failed is reaped
// here). The child is made with vfork: it borrows our memory and stack
// until its exec, so starting it maps, copies and asks nothing of ours, and
// our side costs the three system calls of the fork and its signal mask.
// Where there is no execvpe, posix_spawnp does the same, at more cost.
pid_t SpawnCommand(const SpawnRequest& request, int& error);
