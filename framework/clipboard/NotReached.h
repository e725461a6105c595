#pragma once

// Why a display's connection, or what the clipboard needs of it, was not
// had: on X11 and on Wayland alike.
enum class NotReached {
  kFailed,   // named, but not reached, or it did not answer by the deadline
  kNoRoad,   // not named, or (Wayland) no data-control and seat offered
  kRefused,  // the system would not give the connection a descriptor, buffer or memory
};
