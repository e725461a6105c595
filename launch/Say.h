#pragma once

#include <string>

// What the launcher says of a failure: one line on stderr, after its name.
void Say(const std::string& what);
