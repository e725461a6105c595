/*
 * Takes commands out of the documentation for tests to run, and finds and clears away the
 * processes such runs leave. The process lookups rest on ChildNamed, which compares the names of a
 * parent's direct children; ChildSweep compares PIDs before and after instead.
 */
#include "tests/support/Recipe.h"

#include <sys/wait.h>

#include <unistd.h>

#include <csignal>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

std::string RecipeFrom(const std::filesystem::path& root, const std::string& name) {
  std::vector<std::filesystem::path> pages{root / "README.md"};
  for (const auto& entry : std::filesystem::directory_iterator(root / "docs")) {
    if (entry.path().extension() == ".md") {
      pages.push_back(entry.path());
    }
  }
  const std::string wanted = "<!-- recipe: " + name + " -->";
  std::optional<std::string> found;
  for (const auto& page : pages) {
    const std::string text = ReadFile(page);
    const std::size_t marker = text.find(wanted);
    if (marker == std::string::npos) {
      continue;
    }
    const std::size_t open = text.find("```", marker);
    // A find that starts at npos finds nothing, so one missing piece leaves the later positions
    // npos too.
    const std::size_t body = text.find('\n', open);
    const std::size_t close = text.find("\n```", body);
    if (found || open == std::string::npos || body == std::string::npos || close == std::string::npos ||
        text.find(wanted, marker + 1) != std::string::npos) {
      throw std::runtime_error("recipe " + name + " is not one whole block in " + page.string());
    }
    // The last newline stays: for a block that holds "ls", the text from after body up to and with
    // close is "ls\n".
    found = text.substr(body + 1, close - body);
  }
  if (!found) {
    throw std::runtime_error("no recipe " + name + " in " + root.string() + "'s README.md or docs/");
  }
  return *found;
}

pid_t PollwatchStartedBy(pid_t launcher) {
  const pid_t child = ChildNamed(launcher, "pollwatch");
  return child != 0 ? child : ChildNamed(::getpid(), "pollwatch");
}

pid_t ChildNamed(pid_t parent, const std::string& name) {
  for (const pid_t child : ChildrenOf(parent)) {
    std::string comm = ReadFile("/proc/" + std::to_string(child) + "/comm");
    if (!comm.empty() && comm.back() == '\n') {
      comm.pop_back();
    }
    // The kernel cuts a command name to 15 characters, so a longer name never matches;
    // "pollwatch-guard" just fits.
    if (comm == name) {
      return child;
    }
  }
  return 0;
}

pid_t RunningChildNamed(const std::string& name) {
  for (;;) {
    const pid_t child = ChildNamed(::getpid(), name);
    // waitpid gives 0 for a child that still runs, which is the one wanted. Where it gives the
    // PID, an ended child was reaped, and the search goes on.
    if (child == 0 || ::waitpid(child, nullptr, WNOHANG) != child) {
      return child;
    }
  }
}

ChildSweep::ChildSweep() : before_(ChildrenOf(::getpid())) {}

ChildSweep::~ChildSweep() {
  for (const pid_t child : ChildrenOf(::getpid())) {
    if (before_.count(child) == 0) {
      ChildProcess::Adopt(child)->KillAndReap(SIGKILL);
    }
  }
}
