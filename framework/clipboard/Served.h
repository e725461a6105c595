#pragma once

// What serving an owned selection came to, on either display system.
enum class Served {
  kWoken,   // one of the wake descriptors is readable
  kTaken,   // another owner took the selection
  kFailed,  // the deadline passed, or the connection broke
};
