#pragma once

#include <sys/types.h>

#include <string_view>

// The process ID that a text names when it is written as the system writes
// one: decimal digits only, with no sign, blank or leading zero, from 1 to
// the largest ID the kernel can hand out. 0 for any other text: such a text
// may still match a listing's first field character for character, but it
// names no process that could be held.
[[nodiscard]] pid_t PlainProcessId(std::string_view text);
