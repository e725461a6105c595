#pragma once

#include <cstddef>
#include <string>

// What pollwatch and its guard say to each other over one pipe, pollwatch
// writing, the guard reading: first the pair and which of its processes
// are held, then, when pollwatch is asked to end, one word more. The pipe
// closed without that word means pollwatch ended unasked, and the guard
// carries the job on.
struct GuardWord {
  // The guard's descriptors: the pipe's read end, and the pidfds of the
  // watched process and the target (/dev/null where one is not held).
  static constexpr int kPipeFd = 3;
  static constexpr int kWatchedFd = 4;
  static constexpr int kTargetFd = 5;
  // The word itself: any byte after the pair would do.
  static constexpr char kStop = 's';

  std::string watched;
  std::string target;
  bool watchedHeld = false;
  bool targetHeld = false;

  // "WATCHED_LENGTH TARGET_LENGTH WATCHED_HELD TARGET_HELD\n", then both
  // texts as they stand: a PID text may hold any byte.
  [[nodiscard]] std::string Encoded() const;
  // Reads one pair from fd, EINTR retried; false on an end of file, an
  // error or anything that is not a pair, which then guards nothing.
  bool ReadFrom(int fd);
};
