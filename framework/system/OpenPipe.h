#pragma once

#include "framework/system/UniqueFd.h"

// A pipe whose two ends are both close-on-exec, so that no command started
// meanwhile inherits either. False, with both left invalid, on failure.
[[nodiscard]] bool OpenPipe(UniqueFd& readEnd, UniqueFd& writeEnd);
