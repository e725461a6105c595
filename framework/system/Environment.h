#pragma once

#include <string>
#include <vector>

// An environment variable's value; empty where it is unset.
std::string EnvironmentValue(const char* name);
// The same, or "unset", for a message.
std::string EnvironmentValueForMessage(const char* name);

// The environment a child starts with, as execve takes it: ours, less the
// names in dropped and those the settings (NAME=VALUE) replace, then the
// settings. Points into environ and into settings, so it copies nothing
// (the runner starts a command every second): valid while both stay as
// they are.
std::vector<char*> ChildEnvironment(const std::vector<std::string>& settings,
                                    const std::vector<std::string>& dropped = {});
