#pragma once

#include <cstddef>
#include <string>

// What pollwatch and its guard say to each other over one pipe, pollwatch
// writing, the guard reading: first the pair and which of its processes
// are held, then kWatching once pollwatch has told its starter that it
// watches, then, when pollwatch is asked to end, kStop. Meanwhile
// kUndecided and kDecided say when pollwatch's firings began to be left
// undecided and when one decided again, so that a guard that carries the
// job on carries the same minute on too. The pipe closed
// after kWatching and without kStop means pollwatch ended unasked, and the
// guard carries the job on; closed before kWatching, it means pollwatch
// never took the job on (its starter may have started another), and the
// guard goes without acting.
struct GuardMessages {
  // The guard's descriptors: the pipe's read end, and the pidfds of the
  // watched process and the target (/dev/null where one is not held).
  static constexpr int kPipeFd = 3;
  static constexpr int kWatchedFd = 4;
  static constexpr int kTargetFd = 5;
  // The messages after the pair.
  static constexpr char kWatching = 'w';
  static constexpr char kStop = 's';
  static constexpr char kUndecided = 'u';
  static constexpr char kDecided = 'd';
  // Bytes the first and last messages take in the pipe beyond the pair; the
  // others are said only where the pipe has room.
  static constexpr std::size_t kMessagesSize = 2;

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
