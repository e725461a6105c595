#include "launch/Say.h"

#include <cstdio>
#include <cstdlib>

void Say(const std::string& what) { (void)std::fprintf(stderr, "pollwatch-launch: %s\n", what.c_str()); }

std::string Named(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr ? value : "";
}

std::string NamedForMessage(const char* variable) {
  const std::string value = Named(variable);
  return value.empty() ? "unset" : value;
}
