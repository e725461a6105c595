#pragma once

#include <chrono>
#include <optional>

// How long the listing has left the cycle undecided, firing after firing:
// one that never answers must not leave a watchdog that guards nothing
// running for ever, and one that fails now and then must change nothing.
class ListingOutage {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kLimit{60};

  // A firing that could not decide, at now. True once every firing since
  // at least kLimit ago has been one.
  bool Undecided(Clock::time_point now);
  // A firing that could.
  void Decided() { since_.reset(); }

 private:
  std::optional<Clock::time_point> since_;
};
