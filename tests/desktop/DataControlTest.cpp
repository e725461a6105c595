// The Wayland read through the standard data-control protocol, against a
// compositor of the tests' own: the compositors at hand offer only the
// older wlroots protocol, or none.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/App.h"
#include "framework/clipboard/Clipboard.h"
#include "framework/clipboard/ClipboardContents.h"
#include "framework/clipboard/ClipboardRead.h"
#include "framework/clipboard/wayland/WaylandClipboard.h"
#include "framework/clipboard/wayland/WaylandSelectionSource.h"
#include "framework/system/Made.h"
#include "keep/HandOffHeld.h"
#include "tests/support/DataControlCompositor.h"
#include "tests/support/ScopedEnv.h"

namespace {

using Selection = DataControlCompositor::Selection;
using std::chrono::seconds;

// As the program reads it: the same bound and cap.
ClipboardRead Read() {
  return WaylandClipboard::Read(std::chrono::steady_clock::now() + Clipboard::kReadBound,
                                Clipboard::kReadCap);
}

TEST(DataControlTest, EachSelectionReadsAsItShould) {
  const std::string pastTheCap(Clipboard::kReadCap + 1, '1');
  const struct {
    const char* name;
    DataControlCompositor::Seat seat;
    std::optional<std::string> read;  // nothing: the read failed
    int receives;
  } cases[] = {
      {"a selection with text", {"seat0", Selection::kText, "123,456"}, "123,456", 1},
      {"unlabelled Latin-1 text",
       {"seat0", Selection::kText, "123,caf\xe9", "text/plain"},
       "123,caf\xc3\xa9",
       1},
      {"a selection of no text", {"seat0", Selection::kText, "\x89PNG", "image/png"}, "", 0},
      {"a null selection", {"seat0", Selection::kNull, ""}, "", 0},
      // KWin sends no selection event to a device made while nothing is
      // selected: the round trip after the device ends the wait for one.
      {"no selection event at all", {"seat0", Selection::kNoEvent, ""}, "", 0},
      {"an offer whose data never comes", {"seat0", Selection::kNeverSent, "123,456"}, std::nullopt, 1},
      {"text past the cap", {"seat0", Selection::kText, pastTheCap}, std::nullopt, 1},
      // Not the same as nothing selected: there is no device to say.
      {"a device finished at once", {"seat0", Selection::kFinished, ""}, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DataControlCompositor compositor({c.seat});
    const auto started = std::chrono::steady_clock::now();
    ClipboardRead read = Read();
    EXPECT_LE(std::chrono::steady_clock::now() - started, Clipboard::kReadBound + seconds(1));
    EXPECT_TRUE(read.HadRoad());
    const std::optional<std::string> value = std::move(read).Value();
    EXPECT_EQ(value.has_value(), c.read.has_value());
    if (value && c.read) {
      EXPECT_EQ(value->size(), c.read->size());
      EXPECT_TRUE(*value == *c.read);
    }
    EXPECT_EQ(compositor.Receives(), c.receives);
  }
}

// The hand-off's own type comes before the text where the offer has it,
// received as it stands; no other type is received.
TEST(DataControlTest, TheHandOffsTypeIsReadBeforeAnyText) {
  const std::string type = HandOff::kType;
  const DataControlCompositor compositor(
      {{"seat0", Selection::kText, "9,9", "text/plain;charset=utf-8", {{type, "123,456"}}}});
  EXPECT_EQ(WaylandClipboard::Read(std::chrono::steady_clock::now() + Clipboard::kReadBound,
                                   Clipboard::kReadCap, {.textType = type})
                .Value(),
            "123,456");
  EXPECT_EQ(compositor.Receives(), 1);
  EXPECT_EQ(Read().Value(), "9,9");
  // Listed and then sent as nothing: its source is gone, and the text
  // beside it is no hand-off.
  const DataControlCompositor hollow(
      {{"seat0", Selection::kText, "9,9", "text/plain;charset=utf-8", {{type, ""}}}});
  EXPECT_EQ(WaylandClipboard::Read(std::chrono::steady_clock::now() + Clipboard::kReadBound,
                                   Clipboard::kReadCap, {.textType = type})
                .Value(),
            std::nullopt);
  // Asked for alone, it is waited for, and no other selection comes.
  EXPECT_EQ(WaylandClipboard::Read(std::chrono::steady_clock::now() + Clipboard::kReadBound,
                                   Clipboard::kReadCap, {.textType = type, .textTypeOnly = true})
                .Value(),
            std::nullopt);
}

// Every type of the selection, as it stands, within one cap for them all:
// what a launcher gives back must not hold the cap once for each type.
TEST(DataControlTest, EveryTypeIsReadWithinOneCapForAll) {
  const DataControlCompositor compositor({{"seat0",
                                           Selection::kText,
                                           "1234",
                                           "text/plain;charset=utf-8",
                                           {{"image/png", "\x89PNG"}, {"text/plain", "1234"}}}});
  const auto readAll = [](std::size_t cap) {
    return WaylandClipboard::ReadAll(std::chrono::steady_clock::now() + Clipboard::kReadBound,
                                     Clipboard::kReadBound, cap);
  };
  const WholeClipboard all = readAll(8);
  ASSERT_EQ(all.outcome, WholeClipboard::Outcome::kRead);
  std::vector<std::pair<std::string, std::string>> read;
  for (const ClipboardContents::Entry& entry : all.contents) {
    read.emplace_back(entry.type, *entry.bytes);
  }
  EXPECT_EQ(read,
            (std::vector<std::pair<std::string, std::string>>{
                {"text/plain;charset=utf-8", "1234"}, {"image/png", "\x89PNG"}, {"text/plain", "1234"}}));
  EXPECT_EQ(all.contents.HeldBytes(), 8U);
  const WholeClipboard past = readAll(7);
  EXPECT_EQ(past.outcome, WholeClipboard::Outcome::kTooLarge);
  EXPECT_EQ(past.type, "image/png");
}

// A compositor with several seats: the session's own (logind's XDG_SEAT)
// holds its clipboard; without one, the first seat.
TEST(DataControlTest, TheSessionsSeatIsTheOneRead) {
  const DataControlCompositor compositor({{"seat-a", Selection::kText, "1,2"},
                                          {"seat0", Selection::kText, "3,4"},
                                          {"seat-b", Selection::kNull, ""}});
  const struct {
    std::optional<std::string> xdgSeat;
    const char* read;
    const char* device;
  } cases[] = {
      {"seat0", "3,4", "seat0"},
      {"seat-b", "", "seat-b"},
      {std::nullopt, "1,2", "seat-a"},
      {"no-such-seat", "1,2", "seat-a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xdgSeat.value_or("XDG_SEAT unset"));
    const ScopedEnv seat("XDG_SEAT", c.xdgSeat);
    EXPECT_EQ(Read().Value(), std::string(c.read));
    EXPECT_EQ(compositor.DeviceSeat(), c.device);
  }
}

// What the keeper makes of the clipboard, as far as its launch's hand-off
// goes: its own hand-off is its, and every other text of the type, longer
// or shorter (another launch's), is another's, never a read that failed,
// which it would in the end take for its own and give back over.
TEST(DataControlTest, TheKeeperTellsItsHandOffFromEveryOther) {
  const std::string ours = "123,456,launch-77-5.123";
  const std::string type = HandOff::kType;
  const struct {
    const char* name;
    DataControlCompositor::Seat seat;
    HandOffHeld held;
  } cases[] = {
      {"ours", {"seat0", Selection::kText, ours, type}, HandOffHeld::kOurs},
      {"one byte longer", {"seat0", Selection::kText, ours + "4", type}, HandOffHeld::kOther},
      {"another launch's, longer",
       {"seat0", Selection::kText, "123,456,launch-12345-678.901234567", type},
       HandOffHeld::kOther},
      {"another launch's, shorter",
       {"seat0", Selection::kText, "1,2,launch-9-1.1", type},
       HandOffHeld::kOther},
      {"the user's text", {"seat0", Selection::kText, "some text"}, HandOffHeld::kOther},
      {"nothing", {"seat0", Selection::kNull, ""}, HandOffHeld::kNothing},
      {"its type, never sent", {"seat0", Selection::kNeverSent, ours, type}, HandOffHeld::kUnread},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DataControlCompositor compositor({c.seat});
    Made<std::unique_ptr<WaylandSelectionSource>, NotReached> source =
        WaylandSelectionSource::Open(std::chrono::steady_clock::now() + seconds(2));
    ASSERT_TRUE(source);
    EXPECT_EQ(HandOffHeldNow(**source, ours, std::chrono::steady_clock::now() + seconds(1)), c.held);
  }
}

// A compositor that is named but not there: the read failed, never a way
// round it, nor the empty text.
TEST(DataControlTest, ACompositorThatIsNotThereFailsTheRead) {
  const ScopedEnv nobody("WAYLAND_DISPLAY", "pollwatch-test-no-such-compositor");
  ClipboardRead read = Read();
  EXPECT_TRUE(read.HadRoad());
  EXPECT_EQ(std::move(read).Value(), std::nullopt);
  const ScopedEnv unset("WAYLAND_DISPLAY", std::nullopt);
  EXPECT_FALSE(Read().HadRoad());
}

}  // namespace
