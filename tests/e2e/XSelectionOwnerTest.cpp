// The owner of an X selection on a real X server, as the launcher uses it.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/clipboard/Served.h"
#include "framework/clipboard/x11/XDisplay.h"
#include "framework/clipboard/x11/XSelectionOwner.h"
#include "framework/system/OpenPipe.h"
#include "framework/system/UniqueFd.h"

namespace {

using std::chrono::seconds;
using std::chrono::steady_clock;

std::unique_ptr<XDisplay> Connect() {
  Made<std::unique_ptr<XDisplay>, NotReached> connected = XDisplay::Connect(steady_clock::now() + seconds(5));
  return connected ? std::move(*connected) : nullptr;
}

// A wake descriptor for the owner's serve, readable once rung.
class Wake {
 public:
  Wake() { (void)OpenPipe(read_, write_); }
  [[nodiscard]] int Fd() const { return read_.Get(); }
  [[nodiscard]] bool Ring() const { return ::write(write_.Get(), "!", 1) == 1; }

 private:
  UniqueFd read_;
  UniqueFd write_;
};

std::uint8_t Kind(const xcb_generic_event_t& event) { return event.response_type & 0x7FU; }

// What a requestor was told: the property its answer is in (none: refused),
// and what that holds.
struct Told {
  xcb_atom_t property = XCB_NONE;
  xcb_atom_t type = XCB_NONE;
  std::string bytes;
};

std::vector<xcb_atom_t> AsAtoms(const std::string& bytes) {
  std::vector<xcb_atom_t> atoms(bytes.size() / sizeof(xcb_atom_t));
  std::memcpy(atoms.data(), bytes.data(), atoms.size() * sizeof(xcb_atom_t));
  return atoms;
}

// The owner's connection and another client's, with a window of the
// other's that asks, takes and tells the server's time.
class XSelectionOwnerTest : public ::testing::Test {
 protected:
  static constexpr const char* kSelection = "POLLWATCH_TEST_SELECTION";

  void SetUp() override {
    owning_ = Connect();
    other_ = Connect();
    ASSERT_TRUE(owning_ && other_);
    const auto atoms = other_->Intern({kSelection, "POLLWATCH_TEST_TYPE", "POLLWATCH_TEST_PROP"});
    ASSERT_TRUE(atoms);
    selection_ = (*atoms)[0];
    type_ = (*atoms)[1];
    property_ = (*atoms)[2];
    window_ = other_->CreateWindow();
    owning_->SetDeadline(steady_clock::now() + seconds(10));
  }

  // An owner of the selection, serving "12,34" as the type.
  std::unique_ptr<XSelectionOwner> Own() {
    return std::make_unique<XSelectionOwner>(*owning_, kSelection,
                                             std::vector<XSelectionOwner::Content>{{type_, "12,34"}});
  }

  // The server's time of now, from an empty change to the window's property.
  xcb_timestamp_t ServerTime() {
    xcb_change_property(other_->Get(), XCB_PROP_MODE_APPEND, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0,
                        nullptr);
    const auto changed =
        other_->NextEvent([](const xcb_generic_event_t& e) { return Kind(e) == XCB_PROPERTY_NOTIFY; });
    return changed ? reinterpret_cast<const xcb_property_notify_event_t*>(changed.get())->time : 0;
  }

  // The other client's request for target at time, served by an owner
  // whose wake is readable throughout: it serves what has come and gives
  // way.
  Told Ask(XSelectionOwner& owner, xcb_atom_t target, xcb_timestamp_t time = XCB_CURRENT_TIME,
           const XSelectionOwner::Filter& filter = nullptr) {
    xcb_convert_selection(other_->Get(), window_, selection_, target, property_, time);
    if (!other_->Sync() || !owning_->Sync() || owner.Serve(filter) != Served::kWoken) {
      return {};
    }
    const auto notified =
        other_->NextEvent([](const xcb_generic_event_t& e) { return Kind(e) == XCB_SELECTION_NOTIFY; });
    if (!notified) {
      return {};
    }
    Told told;
    told.property = reinterpret_cast<const xcb_selection_notify_event_t*>(notified.get())->property;
    return told.property == XCB_NONE ? told : Property(told);
  }

  // What the window's property holds, taken off it.
  Told Property(Told told = {}) {
    const auto reply = other_->Reply<xcb_get_property_reply_t>(
        xcb_get_property(other_->Get(), 1, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024).sequence);
    if (reply) {
      told.type = reply->type;
      told.bytes.assign(static_cast<const char*>(xcb_get_property_value(reply.get())),
                        static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    }
    return told;
  }

  std::unique_ptr<XDisplay> owning_;
  std::unique_ptr<XDisplay> other_;
  xcb_atom_t selection_ = XCB_NONE;
  xcb_atom_t type_ = XCB_NONE;
  xcb_atom_t property_ = XCB_NONE;
  xcb_window_t window_ = XCB_NONE;
};

// What the owner serves, and to which requests: its content and the two
// targets every owner answers, to a request of now; nothing to one from
// before it took the selection, which was meant for an earlier owner.
TEST_F(XSelectionOwnerTest, AnswersEachRequestAsTheIcccmAsks) {
  const xcb_timestamp_t before = ServerTime();
  ASSERT_GT(before, 1U);
  const auto owner = Own();
  ASSERT_TRUE(owner->Owned());
  const xcb_timestamp_t after = ServerTime();
  const auto unheld = other_->Intern({"POLLWATCH_TEST_OTHER"});
  ASSERT_TRUE(unheld);
  const Wake wake;
  ASSERT_TRUE(wake.Ring());
  owner->WakeOn({wake.Fd()});

  const XDisplay::Protocol& protocol = other_->Atoms();
  {
    SCOPED_TRACE("the content, asked for now");
    const Told told = Ask(*owner, type_);
    EXPECT_EQ(told.property, property_);
    EXPECT_EQ(told.type, type_);
    EXPECT_EQ(told.bytes, "12,34");
  }
  {
    SCOPED_TRACE("the content, asked at a time after the ownership");
    EXPECT_EQ(Ask(*owner, type_, after).bytes, "12,34");
  }
  {
    SCOPED_TRACE("the content, asked at a time before the ownership");
    // A server time has milliseconds: the owner may have taken it within
    // the same one.
    EXPECT_EQ(Ask(*owner, type_, before - 1).property, static_cast<xcb_atom_t>(XCB_NONE));
  }
  {
    SCOPED_TRACE("TARGETS");
    const Told told = Ask(*owner, protocol.targets);
    EXPECT_EQ(told.type, static_cast<xcb_atom_t>(XCB_ATOM_ATOM));
    EXPECT_EQ(AsAtoms(told.bytes), (std::vector<xcb_atom_t>{protocol.targets, protocol.timestamp, type_}));
  }
  {
    SCOPED_TRACE("TIMESTAMP: when it took the selection");
    const Told told = Ask(*owner, protocol.timestamp);
    ASSERT_EQ(told.bytes.size(), sizeof(std::uint32_t));
    std::uint32_t since = 0;
    std::memcpy(&since, told.bytes.data(), sizeof since);
    EXPECT_GE(since, before);
    EXPECT_LE(since, after);
  }
  {
    SCOPED_TRACE("a target it does not hold");
    EXPECT_EQ(Ask(*owner, (*unheld)[0]).property, static_cast<xcb_atom_t>(XCB_NONE));
  }
}

// An owner may go the moment Serve returns, woken as the launcher is by
// pollwatch's word: what it answered must reach the requestor all the
// same. The server is held by a third client meanwhile, so the answer
// waits in the owner's socket; a server drops what a client that has gone
// left there unread.
TEST_F(XSelectionOwnerTest, WhatItAnsweredArrivesThoughItGoesAtOnce) {
  const std::unique_ptr<XDisplay> holding = Connect();
  ASSERT_TRUE(holding);
  auto owner = Own();
  ASSERT_TRUE(owner->Owned());
  xcb_convert_selection(other_->Get(), window_, selection_, type_, property_, XCB_CURRENT_TIME);
  ASSERT_TRUE(other_->Sync());
  // The request has reached the owner's connection, not the owner yet.
  ASSERT_TRUE(owning_->Sync());
  xcb_grab_server(holding->Get());
  ASSERT_TRUE(holding->Sync());
  const Wake wake;
  ASSERT_TRUE(wake.Ring());
  owner->WakeOn({wake.Fd()});

  // The server is let go once the owner has gone, or after a second if it
  // stays: an owner that waits for its answer to be done waits for this.
  std::mutex mutex;
  std::condition_variable changed;
  bool gone = false;
  std::thread release([&] {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, seconds(1), [&] { return gone; });
    xcb_ungrab_server(holding->Get());
    xcb_flush(holding->Get());
  });
  const Served outcome = owner->Serve(nullptr);
  owner.reset();
  owning_.reset();
  {
    const std::lock_guard<std::mutex> lock(mutex);
    gone = true;
  }
  changed.notify_one();
  release.join();

  EXPECT_EQ(outcome, Served::kWoken);
  const Told told = Property();
  EXPECT_EQ(told.type, type_);
  EXPECT_EQ(told.bytes, "12,34");
}

// A wake that comes while the selection is taken back (pollwatch's word,
// a signal) waits for the next serve: the retake is not cut short by it.
TEST_F(XSelectionOwnerTest, TakesTheSelectionBackThoughAWakeIsWaiting) {
  const auto owner = Own();
  ASSERT_TRUE(owner->Owned());
  const Wake wake;
  owner->WakeOn({wake.Fd()});

  xcb_set_selection_owner(other_->Get(), window_, selection_, XCB_CURRENT_TIME);
  ASSERT_TRUE(other_->Sync());
  // The clear has reached the owner's connection; the wake comes after it.
  ASSERT_TRUE(owning_->Sync());
  ASSERT_TRUE(wake.Ring());
  ASSERT_EQ(owner->Serve(nullptr), Served::kTaken);

  EXPECT_TRUE(owner->Retake());
  const auto current = other_->Reply<xcb_get_selection_owner_reply_t>(
      xcb_get_selection_owner(other_->Get(), selection_).sequence);
  ASSERT_TRUE(current);
  EXPECT_NE(current->owner, window_);
  EXPECT_NE(current->owner, XCB_NONE);
  // And the wake is still there for the serve that follows.
  EXPECT_EQ(owner->Serve(nullptr), Served::kWoken);
}

// The filter decides by the process that the server says made the
// requestor's window: this one, for both connections are ours. The lists
// of types are anybody's.
TEST_F(XSelectionOwnerTest, TheFilterDecidesByTheRequestorsProcess) {
  const auto owner = Own();
  ASSERT_TRUE(owner->Owned());
  ASSERT_TRUE(owner->NamesProcesses());
  const Wake wake;
  ASSERT_TRUE(wake.Ring());
  owner->WakeOn({wake.Fd()});

  std::vector<pid_t> asked;
  const auto onlyUs = [&](pid_t pid) {
    asked.push_back(pid);
    return pid == ::getpid();
  };
  const auto notUs = [&](pid_t pid) {
    asked.push_back(pid);
    return pid != ::getpid();
  };
  EXPECT_EQ(Ask(*owner, type_, XCB_CURRENT_TIME, onlyUs).bytes, "12,34");
  EXPECT_EQ(Ask(*owner, type_, XCB_CURRENT_TIME, notUs).property, static_cast<xcb_atom_t>(XCB_NONE));
  EXPECT_EQ(asked, (std::vector<pid_t>{::getpid(), ::getpid()}));
  EXPECT_EQ(AsAtoms(Ask(*owner, other_->Atoms().targets, XCB_CURRENT_TIME, notUs).bytes).size(), 3U);
}

// A clear that belongs to an earlier ownership, one older than ours (sent
// here by a client, as one still queued from before would arrive), is past:
// the selection is still ours.
TEST_F(XSelectionOwnerTest, AClearOlderThanItsOwnershipIsPast) {
  const xcb_timestamp_t before = ServerTime();
  ASSERT_GT(before, 1U);
  const auto owner = Own();
  ASSERT_TRUE(owner->Owned());
  const auto current = other_->Reply<xcb_get_selection_owner_reply_t>(
      xcb_get_selection_owner(other_->Get(), selection_).sequence);
  ASSERT_TRUE(current);
  const Wake wake;
  owner->WakeOn({wake.Fd()});

  xcb_selection_clear_event_t clear{};
  clear.response_type = XCB_SELECTION_CLEAR;
  clear.time = before - 1;
  clear.owner = current->owner;
  clear.selection = selection_;
  xcb_send_event(other_->Get(), 0, current->owner, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&clear));
  ASSERT_TRUE(other_->Sync());
  ASSERT_TRUE(owning_->Sync());
  ASSERT_TRUE(wake.Ring());
  EXPECT_EQ(owner->Serve(nullptr), Served::kWoken);
  EXPECT_TRUE(owner->Owned());
}

}  // namespace
