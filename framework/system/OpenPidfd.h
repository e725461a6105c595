#pragma once

#include <sys/types.h>

#include "framework/system/UniqueFd.h"

// A descriptor that stands for the process itself (a pidfd), close-on-exec,
// or an invalid one wherever none can be had: on a system without the call,
// and for every failure, which all mean the same to the caller (go by the
// number): ENOSYS and EPERM (an old kernel, or a seccomp filter that refuses
// the call), ESRCH (no such process), and running out of descriptors.
UniqueFd OpenPidfd(pid_t pid);
