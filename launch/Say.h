#pragma once

#include <string>

// What the launcher says of a failure: one line on stderr, after its name.
void Say(const std::string& what);

// An environment variable's value; empty where unset.
std::string Named(const char* variable);
// The same, or "unset", for a message.
std::string NamedForMessage(const char* variable);
