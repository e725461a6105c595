#pragma once

#include <cerrno>

// Whether a call's errno says that the system refused what it needed (a
// descriptor, memory, buffer space), not that whatever it reached for was
// out of reach: a status of its own, never taken for a missing display.
[[nodiscard]] inline bool RefusedBySystem(int error) {
  return error == EMFILE || error == ENFILE || error == ENOMEM || error == ENOBUFS;
}
