#pragma once

#include <string>

// An environment variable's value; empty where it is unset.
std::string EnvironmentValue(const char* name);
// The same, or "unset", for a message.
std::string EnvironmentValueForMessage(const char* name);
