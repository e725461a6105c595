/*
 * Finds or makes a version of a file that an unprivileged user can open. Reachable returns the
 * file itself where its folders and mode allow that, and else asks the one Stage for a copy, which
 * remembers each copy by its original's path. ReachableFiles applies this to the suppressions file
 * named in a list of settings.
 */
#include "tests/support/Reachable.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace {

// The build's programs that find one another by their folder.
constexpr const char* kPrograms[] = {"pollwatch", "pollwatch-guard", "pollwatch-launch", "clipboard-keep"};

// Its mode, or 0 where it cannot be had.
mode_t ModeOf(const std::filesystem::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

bool IsProgramMode(mode_t mode) { return (mode & S_IXUSR) != 0; }

bool OthersReach(const std::filesystem::path& file) {
  for (std::filesystem::path folder = file.parent_path(); !folder.empty(); folder = folder.parent_path()) {
    if ((ModeOf(folder) & S_IXOTH) == 0) {
      return false;
    }
    // The root folder is its own parent, so without this the loop would never end.
    if (folder == folder.root_path()) {
      break;
    }
  }
  const mode_t mode = ModeOf(file);
  // A program of mode 0755 passes and one of 0744 does not, as others may read but not run it; a
  // plain file of 0644 needs only the read bit.
  const mode_t wanted = IsProgramMode(mode) ? S_IROTH | S_IXOTH : S_IROTH;
  return mode != 0 && (mode & wanted) == wanted;
}

class Stage {
 public:
  Stage() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pollwatch-reach-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr || ::chmod(pattern.c_str(), 0755) != 0) {
      throw std::runtime_error("cannot make a folder for the tests' user");
    }
    folder_ = pattern;
  }
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;
  ~Stage() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  std::filesystem::path CopyOf(const std::filesystem::path& file) {
    // Held while copying too, so that two threads that ask for one file get one copy.
    const std::lock_guard<std::mutex> lock(mutex_);
    if (const auto known = copies_.find(file); known != copies_.end()) {
      return known->second;
    }
    const bool program = IsBuildProgram(file);
    // Each file its own folder, named in order, so that files of one name
    // from two folders stay apart; the programs share one.
    const std::filesystem::path into =
        folder_ / (program ? std::string("bin") : std::to_string(copies_.size()));
    // The umask may narrow the new folder's mode, so it is set outright afterwards.
    std::filesystem::create_directories(into);
    ::chmod(into.c_str(), 0755);
    if (program) {
      for (const char* name : kPrograms) {
        const std::filesystem::path sibling = file.parent_path() / name;
        if (std::filesystem::exists(sibling)) {
          copies_[sibling] = Copy(sibling, into);
        }
      }
      return copies_[file];
    }
    return copies_[file] = Copy(file, into);
  }

 private:
  static bool IsBuildProgram(const std::filesystem::path& file) {
    for (const char* name : kPrograms) {
      if (file.filename() == name) {
        return true;
      }
    }
    return false;
  }
  static std::filesystem::path Copy(const std::filesystem::path& file, const std::filesystem::path& into) {
    const std::filesystem::path copy = into / file.filename();
    std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
    // The mode is chosen from the original's owner bit: a program becomes 0755, other files 0644.
    if (::chmod(copy.c_str(), IsProgramMode(ModeOf(file)) ? 0755 : 0644) != 0) {
      throw std::runtime_error("cannot open " + copy.string() + " to the tests' user");
    }
    return copy;
  }

  std::mutex mutex_;
  std::filesystem::path folder_;
  std::map<std::filesystem::path, std::filesystem::path> copies_;
};

}  // namespace

std::filesystem::path Reachable(const std::filesystem::path& path) {
  // One spelling for each path, as it is the key to the copies and must lead up to the root.
  const std::filesystem::path file = std::filesystem::absolute(path).lexically_normal();
  // The tests' user is ourselves unless we are root.
  if (::geteuid() != 0 || OthersReach(file)) {
    return file;
  }
  // Made at the first file that needs a copy, and destroyed, folder included, at the program's
  // normal exit.
  static Stage stage;
  return stage.CopyOf(file);
}

std::string ReachableFiles(const std::string& options) {
  std::string reachable;
  std::istringstream fields(options);
  for (std::string field; std::getline(fields, field, ':');) {
    // With a file that needs a copy, "a=1:suppressions=/root/s" becomes "a=1:suppressions=" and
    // the copy's path; "a=1" passes unchanged.
    if (field.starts_with("suppressions=")) {
      field = "suppressions=" + Reachable(field.substr(std::string("suppressions=").size())).string();
    }
    reachable += (reachable.empty() ? "" : ":") + field;
  }
  return reachable;
}
