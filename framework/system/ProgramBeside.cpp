#include "framework/system/ProgramBeside.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

std::string ProgramBeside(const std::string& fromBin, const std::string& name) {
  std::error_code failed;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
  if (failed) {
    return {};
  }
  for (const std::filesystem::path& candidate : {self.parent_path() / fromBin, self.parent_path() / name}) {
    if (::access(candidate.c_str(), X_OK) == 0) {
      return candidate.lexically_normal().string();
    }
  }
  return {};
}
