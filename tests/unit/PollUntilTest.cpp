#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <chrono>

#include "framework/system/OpenPipe.h"
#include "framework/system/PollUntil.h"
#include "framework/system/UniqueFd.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// A pipe whose read end is ready (a byte waits), idle, or hung up.
enum class State { kReady, kIdle, kHungUp };

struct Pipe {
  UniqueFd readEnd;
  UniqueFd writeEnd;
};

Pipe Make(State state) {
  Pipe pipe;
  EXPECT_TRUE(OpenPipe(pipe.readEnd, pipe.writeEnd));
  if (state == State::kReady) {
    EXPECT_EQ(::write(pipe.writeEnd.Get(), "x", 1), 1);
  } else if (state == State::kHungUp) {
    pipe.writeEnd.Reset();
  }
  return pipe;
}

// A wait is bounded by its deadline, and a deadline that has passed is
// the end of the wait even for a descriptor that is ready: a source that
// keeps sending would otherwise keep a loop of such waits going for ever.
TEST(PollUntilTest, ReadyOnlyBeforeTheDeadline) {
  const struct {
    const char* name;
    State state;
    milliseconds deadline;  // from now; negative: passed already
    bool ready;
  } cases[] = {
      {"ready, the deadline ahead", State::kReady, milliseconds(1000), true},
      {"hung up: the end of file to read", State::kHungUp, milliseconds(1000), true},
      {"idle until the deadline", State::kIdle, milliseconds(50), false},
      {"ready, but the deadline has passed", State::kReady, milliseconds(-1), false},
      {"hung up, but the deadline has passed", State::kHungUp, milliseconds(-1), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Pipe pipe = Make(c.state);
    EXPECT_EQ(PollUntil(pipe.readEnd.Get(), POLLIN, steady_clock::now() + c.deadline), c.ready);
  }
}

// A wait that something else may cut short: a wake descriptor gives way
// before the one waited on, even when both are ready.
TEST(PollUntilTest, AWakeDescriptorCutsTheWaitShort) {
  const struct {
    const char* name;
    State waited;
    State wake;
    milliseconds deadline;
    Readiness seen;
  } cases[] = {
      {"the descriptor ready", State::kReady, State::kIdle, milliseconds(1000), Readiness::kReady},
      {"the wake ready", State::kIdle, State::kReady, milliseconds(1000), Readiness::kWoken},
      {"both ready: the wake first", State::kReady, State::kReady, milliseconds(1000), Readiness::kWoken},
      {"the wake hung up", State::kIdle, State::kHungUp, milliseconds(1000), Readiness::kWoken},
      {"neither, until the deadline", State::kIdle, State::kIdle, milliseconds(50), Readiness::kNot},
      {"both ready, the deadline passed", State::kReady, State::kReady, milliseconds(-1), Readiness::kNot},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Pipe waited = Make(c.waited);
    const Pipe wake = Make(c.wake);
    const std::array<int, 1> wakes{wake.readEnd.Get()};
    EXPECT_EQ(PollUntilOrWoken(waited.readEnd.Get(), POLLIN, wakes, steady_clock::now() + c.deadline),
              c.seen);
  }
}

}  // namespace
