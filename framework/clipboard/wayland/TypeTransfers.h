#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "framework/clipboard/ClipboardContents.h"
#include "framework/system/Deadline.h"
#include "framework/system/Made.h"

// The types of one selection received, each through a pipe of its own;
// every type at once: an owner that renders each type as it is asked for (an office
// suite, a drawing program) takes as long as its slowest type, not as
// long as all of them together.
class TypeTransfers {
 public:
  enum class Outcome {
    kWhole,
    kLate,      // the owner went silent for longer than its bound, or the deadline passed
    kTooLarge,  // the types together held more than the bound
    kBroken,    // a transfer or the connection broke
    kRefused,   // the system would not give a pipe
  };
  struct Result {
    Outcome outcome = Outcome::kBroken;
    // Where it was not whole: the type it stopped at.
    std::string type;
    // The types in the order asked, those whose bytes are the same
    // sharing one copy.
    ClipboardContents contents;
  };
  // Asks the owner to write type into the descriptor given.
  using Request = std::function<void(const std::string& type, int writeEnd)>;
  // Sends what was asked: false where the connection broke.
  using Flush = std::function<bool()>;

  // kInFlight at the most are asked for at a time, so that a selection of
  // a hundred types costs no more descriptors than that. The owner's
  // silence (no bytes and no end on any transfer) may last silence at the
  // most, the whole read until deadline. Past maxBytes in all, one
  // transfer at a time is read, in the order asked: the one an owner that
  // serves them in turn is writing.
  static Result ReceiveAll(const std::vector<std::string>& types, const Request& request, const Flush& flush,
                           Deadline deadline, std::chrono::milliseconds silence, std::size_t maxBytes);

  // One type alone, by the deadline: its bytes, or why not (kTooLarge past
  // maxBytes).
  static Made<std::string, Outcome> ReceiveOne(const std::string& type, const Request& request,
                                               const Flush& flush, Deadline deadline, std::size_t maxBytes);

  static constexpr std::size_t kInFlight = 32;
};
