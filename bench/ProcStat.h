#pragma once

#include <sys/types.h>

// What /proc tells of one running process, in the units the bench reports.
struct ProcStat {
  double ownCpuMs = 0;       // every thread's time on a CPU (task/*/schedstat)
  double childrenCpuMs = 0;  // user and system time of its reaped children
  long wakeUps = 0;          // the main thread's voluntary context switches
  long hwmKiB = 0;           // VmHWM: the resident high-water mark

  static ProcStat Of(pid_t pid);
};
