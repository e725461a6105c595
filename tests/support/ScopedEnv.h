#pragma once

#include <optional>
#include <string>

// Sets (or, given nullopt, removes) one environment variable for as long as
// the object lives; the old value comes back at the end.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ScopedEnv(ScopedEnv&&) = delete;
  ScopedEnv& operator=(ScopedEnv&&) = delete;
  ~ScopedEnv();

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// PATH as this process has it, or the system's default search path where it
// is unset (getenv's null would be no string at all).
[[nodiscard]] std::string InheritedPath();
