#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "framework/system/Made.h"

// A child as it is to start, whatever it is: its program and arguments, its
// environment whole, the descriptors it keeps and where, and how far it
// stands apart. Every signal starts at its default and none is blocked,
// whatever its starter ignored or blocked; its standard streams are
// /dev/null unless placed; no other descriptor of ours reaches it.
struct ChildPlan {
  // A path, or with onPath a name looked for on PATH.
  std::string program;
  bool onPath = false;
  // argv[0] first.
  std::vector<std::string> arguments;
  // Its environment: ours, with these NAME=VALUE settings in place of any
  // of the same names, and the names in dropped left out.
  std::vector<std::string> settings;
  std::vector<std::string> dropped;
  // Ours at its number (a negative one: /dev/null there), eight at the
  // most.
  struct Placed {
    int fd;
    int at;
  };
  std::vector<Placed> placed;
  // From its starter's process group and terminal: a group of its own (a
  // signal to ours leaves it be), or a session of its own (nor does what a
  // terminal does to ours reach it).
  enum class Apart { kNot, kGroup, kSession };
  Apart apart = Apart::kNot;
  // Its folder, where it is to hold none of ours ("/").
  std::string folder;
  // Whether descriptors of ours that are not close-on-exec (our starter's)
  // are closed too; everything we open is close-on-exec already.
  bool closeOthers = true;
};

// Starts it: its PID, or why not, an errno (a program that is not there or
// cannot run, a descriptor or process the system refused).
[[nodiscard]] Made<pid_t, int> StartChild(const ChildPlan& plan);
