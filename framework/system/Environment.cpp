#include "framework/system/Environment.h"

#include <cstdlib>

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string EnvironmentValueForMessage(const char* name) {
  const std::string value = EnvironmentValue(name);
  return value.empty() ? "unset" : value;
}
