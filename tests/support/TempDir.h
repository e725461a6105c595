#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// A fresh folder under /tmp, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  TempDir(TempDir&&) = delete;
  TempDir& operator=(TempDir&&) = delete;
  ~TempDir();

  [[nodiscard]] const std::filesystem::path& Path() const { return path_; }
  // Writes bytes to name inside the folder and returns the full path.
  std::filesystem::path Write(const std::string& name, std::string_view bytes, bool executable = false) const;

 private:
  std::filesystem::path path_;
};

// The whole content of a file; empty when it does not exist.
std::string ReadFile(const std::filesystem::path& path);
