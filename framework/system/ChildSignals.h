#pragma once

// Puts back how this process is told of its children's ends where the
// starter changed it: SIGCHLD ignored (or SA_NOCLDWAIT) is inherited across
// exec, and makes the kernel reap every child at once, so that no wait for
// one could ever succeed; a blocked SIGCHLD is unblocked too.
void TakeDefaultChildSignals();
