#pragma once

#include <sys/types.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/support/ProcFs.h"

// The code block that follows "<!-- recipe: NAME -->" in the README of the
// source tree at root, or in one of its docs/*.md, fences left out; throws
// where there is none or more than one, so a recipe cannot vanish unseen.
std::string RecipeFrom(const std::filesystem::path& root, const std::string& name);

// The child of parent whose command name is name, or 0.
pid_t ChildNamed(pid_t parent, const std::string& name);

// A child of this process of that name that still runs, once those that
// have ended (an earlier case's, taken in as orphans) are reaped; or 0.
pid_t RunningChildNamed(const std::string& name);

// The pollwatch a launcher started: its child, or, started detached (by
// pollwatch-launch, say), an orphan of this process's as subreaper; 0
// while there is none.
pid_t PollwatchStartedBy(pid_t launcher);

// Whatever children this process gains while the object lives, orphans a
// test inherited as subreaper above all (a clipboard owner that forked into
// the background, a helper nobody ended), are killed and reaped at the end.
class ChildSweep {
 public:
  ChildSweep();
  ChildSweep(const ChildSweep&) = delete;
  ChildSweep& operator=(const ChildSweep&) = delete;
  ChildSweep(ChildSweep&&) = delete;
  ChildSweep& operator=(ChildSweep&&) = delete;
  ~ChildSweep();

 private:
  std::set<pid_t> before_;
};
