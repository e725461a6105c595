#include "framework/system/Environment.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX leaves it undeclared

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string EnvironmentValueForMessage(const char* name) {
  const std::string value = EnvironmentValue(name);
  return value.empty() ? "unset" : value;
}

std::vector<char*> ChildEnvironment(const std::vector<std::string>& settings,
                                    const std::vector<std::string>& dropped) {
  // A name and its "=", as an entry begins with it.
  const auto named = [](std::string_view entry, std::string_view name) {
    return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
  };
  std::vector<char*> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view inherited = *entry;
    const bool replaced = std::any_of(settings.begin(), settings.end(), [&](const std::string& setting) {
      return named(inherited, std::string_view(setting).substr(0, setting.find('=')));
    });
    const bool left = std::any_of(dropped.begin(), dropped.end(),
                                  [&](const std::string& name) { return named(inherited, name); });
    if (!replaced && !left) {
      entries.push_back(*entry);
    }
  }
  for (const std::string& setting : settings) {
    entries.push_back(const_cast<char*>(setting.c_str()));
  }
  entries.push_back(nullptr);
  return entries;
}
