#pragma once

#include <sys/types.h>

#include <string>

// The X selection one launch's pair waits on: a name of that launch's own,
// so that launches never wait for one another nor take one another's, by
// whatever user, display spelling or machine (ssh -X) they come to the
// same server. The name is the launcher's process number on its machine
// and PID namespace, so that the atoms a server keeps for good stay as
// few as the numbers that machine hands out.
std::string HandOffSelectionOf(pid_t launcher);
