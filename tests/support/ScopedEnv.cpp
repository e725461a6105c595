/*
 * Changes an environment variable through Put and puts the old state back by the same way.
 */
#include "tests/support/ScopedEnv.h"

#include <cstdlib>
#include <utility>

namespace {

void Put(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

}  // namespace

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
  // Copied, as setenv may overwrite what getenv points to. A variable that was unset leaves saved_
  // empty, and the destructor unsets it again.
  if (const char* old = std::getenv(name_.c_str())) {
    saved_ = old;
  }
  Put(name_, value);
}

ScopedEnv::~ScopedEnv() { Put(name_, saved_); }

std::string InheritedPath() {
  const char* path = std::getenv("PATH");
  return path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
}
