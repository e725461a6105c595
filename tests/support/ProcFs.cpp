/*
 * Reads counts, children and status values of a process from its folder in /proc. A process
 * already gone when asked about gives an empty set, 0 or -1, not an exception.
 */
#include "tests/support/ProcFs.h"

#include <filesystem>
#include <fstream>

namespace {

std::filesystem::path Proc(pid_t pid) { return "/proc/" + std::to_string(pid); }

}  // namespace

std::set<pid_t> ChildrenOf(pid_t pid) {
  std::set<pid_t> children;
  std::error_code gone;
  for (const auto& task : std::filesystem::directory_iterator(Proc(pid) / "task", gone)) {
    std::ifstream list(task.path() / "children");
    for (pid_t child = 0; list >> child;) {
      children.insert(child);
    }
  }
  return children;
}

int OpenDescriptors(pid_t pid) {
  int count = 0;
  std::error_code gone;
  for ([[maybe_unused]] const auto& fd : std::filesystem::directory_iterator(Proc(pid) / "fd", gone)) {
    ++count;
  }
  return count;
}

int PidfdsHeld(pid_t pid) {
  int count = 0;
  std::error_code gone;
  for (const auto& fd : std::filesystem::directory_iterator(Proc(pid) / "fd", gone)) {
    // A descriptor closed meanwhile gives an empty path and is not counted.
    std::error_code unreadable;
    count += std::filesystem::read_symlink(fd.path(), unreadable) == "anon_inode:[pidfd]" ? 1 : 0;
  }
  return count;
}

long StatusValue(pid_t pid, const std::string& field) {
  std::ifstream status(Proc(pid) / "status");
  for (std::string line; std::getline(status, line);) {
    // The colon keeps a field from matching a longer name that begins with it. From "VmRSS:  1234
    // kB" stol skips the blanks and stops at the unit: 1234.
    if (line.starts_with(field + ":")) {
      return std::stol(line.substr(field.size() + 1));
    }
  }
  return -1;
}
