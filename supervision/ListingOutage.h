#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

// How long the listing has left the cycle undecided, firing after firing:
// one that never answers must not leave a watchdog that guards nothing
// running for ever, and one that fails now and then must change nothing.
class ListingOutage {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kLimit{60};

  // Times firings by this clock: the system's, or a test's.
  explicit ListingOutage(std::function<Clock::time_point()> now = Clock::now) : now_(std::move(now)) {}

  // A firing that could not decide, now. True once every firing since at
  // least kLimit ago has been one.
  bool Undecided();
  // A firing that could.
  void Decided() { since_.reset(); }
  // Whether the firings are being left undecided: since when, if so.
  [[nodiscard]] const std::optional<Clock::time_point>& Since() const { return since_; }
  // Goes on with an outage that began elsewhere (the guard, pollwatch's),
  // at that time on this clock.
  void UndecidedSince(Clock::time_point since) { since_ = since; }

 private:
  std::function<Clock::time_point()> now_;
  std::optional<Clock::time_point> since_;
};
