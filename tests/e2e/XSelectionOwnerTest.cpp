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
#include <tuple>
#include <vector>

#include "OpenPipe.h"
#include "UniqueFd.h"
#include "XDisplay.h"
#include "XSelectionOwner.h"

namespace {

using std::chrono::seconds;
using std::chrono::steady_clock;

std::unique_ptr<XDisplay> Connect() { return XDisplay::Connect(steady_clock::now() + seconds(5)); }

std::uint8_t Kind(const xcb_generic_event_t& event) { return event.response_type & 0x7FU; }

// The server's time of now, from an empty change to a window's property.
xcb_timestamp_t ServerTime(XDisplay& display, xcb_window_t window) {
  xcb_change_property(display.Get(), XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0,
                      nullptr);
  const auto changed =
      display.NextEvent([](const xcb_generic_event_t& e) { return Kind(e) == XCB_PROPERTY_NOTIFY; });
  return changed ? reinterpret_cast<const xcb_property_notify_event_t*>(changed.get())->time : 0;
}

// What a requestor was told: the property its answer is in (none: refused),
// and what that holds.
struct Told {
  xcb_atom_t property = XCB_NONE;
  xcb_atom_t type = XCB_NONE;
  std::string bytes;
};

Told Ask(XDisplay& requesting, xcb_window_t requestor, xcb_atom_t selection, xcb_atom_t target,
         xcb_timestamp_t time, xcb_atom_t property, XDisplay& owning, XSelectionOwner& owner,
         const XSelectionOwner::Filter& filter = nullptr) {
  xcb_convert_selection(requesting.Get(), requestor, selection, target, property, time);
  if (!requesting.Sync() || !owning.Sync()) {
    return {};
  }
  // The owner's wake is readable throughout: it serves what has come and
  // gives way.
  if (owner.Serve(filter) != XSelectionOwner::Outcome::kWoken) {
    return {};
  }
  const auto notified =
      requesting.NextEvent([](const xcb_generic_event_t& e) { return Kind(e) == XCB_SELECTION_NOTIFY; });
  if (!notified) {
    return {};
  }
  Told told;
  told.property = reinterpret_cast<const xcb_selection_notify_event_t*>(notified.get())->property;
  if (told.property == XCB_NONE) {
    return told;
  }
  const auto reply = requesting.Reply<xcb_get_property_reply_t>(
      xcb_get_property(requesting.Get(), 1, requestor, told.property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024)
          .sequence);
  if (reply) {
    told.type = reply->type;
    told.bytes.assign(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
  }
  return told;
}

std::vector<xcb_atom_t> AsAtoms(const std::string& bytes) {
  std::vector<xcb_atom_t> atoms(bytes.size() / sizeof(xcb_atom_t));
  std::memcpy(atoms.data(), bytes.data(), atoms.size() * sizeof(xcb_atom_t));
  return atoms;
}

// What the owner serves, and to which requests: its content and the two
// targets every owner answers, to a request of now; nothing to one from
// before it took the selection, which was meant for an earlier owner.
TEST(XSelectionOwner, AnswersEachRequestAsTheIcccmAsks) {
  const std::unique_ptr<XDisplay> owning = Connect();
  const std::unique_ptr<XDisplay> requesting = Connect();
  ASSERT_TRUE(owning && requesting);
  const auto atoms = requesting->Intern(
      {"POLLWATCH_TEST_SELECTION", "POLLWATCH_TEST_TYPE", "POLLWATCH_TEST_PROP", "POLLWATCH_TEST_OTHER"});
  ASSERT_TRUE(atoms);
  const auto [selection, type, property, other] =
      std::tuple((*atoms)[0], (*atoms)[1], (*atoms)[2], (*atoms)[3]);
  const xcb_window_t requestor = requesting->CreateWindow();
  const xcb_timestamp_t before = ServerTime(*requesting, requestor);
  ASSERT_GT(before, 1U);
  XSelectionOwner owner(*owning, "POLLWATCH_TEST_SELECTION", {{type, "12,34"}});
  ASSERT_TRUE(owner.Owned());
  const xcb_timestamp_t after = ServerTime(*requesting, requestor);
  UniqueFd wakeRead;
  UniqueFd wakeWrite;
  ASSERT_TRUE(OpenPipe(wakeRead, wakeWrite));
  ASSERT_EQ(::write(wakeWrite.Get(), "!", 1), 1);
  owner.WakeOn({wakeRead.Get()});

  const XDisplay::Protocol& protocol = requesting->Atoms();
  {
    SCOPED_TRACE("the content, asked for now");
    const Told told =
        Ask(*requesting, requestor, selection, type, XCB_CURRENT_TIME, property, *owning, owner);
    EXPECT_EQ(told.property, property);
    EXPECT_EQ(told.type, type);
    EXPECT_EQ(told.bytes, "12,34");
  }
  {
    SCOPED_TRACE("the content, asked at a time after the ownership");
    const Told told = Ask(*requesting, requestor, selection, type, after, property, *owning, owner);
    EXPECT_EQ(told.bytes, "12,34");
  }
  {
    SCOPED_TRACE("the content, asked at a time before the ownership");
    // A server time has milliseconds: the owner may have taken it within
    // the same one.
    const Told told = Ask(*requesting, requestor, selection, type, before - 1, property, *owning, owner);
    EXPECT_EQ(told.property, static_cast<xcb_atom_t>(XCB_NONE));
  }
  {
    SCOPED_TRACE("TARGETS");
    const Told told =
        Ask(*requesting, requestor, selection, protocol.targets, XCB_CURRENT_TIME, property, *owning, owner);
    EXPECT_EQ(told.type, static_cast<xcb_atom_t>(XCB_ATOM_ATOM));
    EXPECT_EQ(AsAtoms(told.bytes), (std::vector<xcb_atom_t>{protocol.targets, protocol.timestamp, type}));
  }
  {
    SCOPED_TRACE("TIMESTAMP: when it took the selection");
    const Told told = Ask(*requesting, requestor, selection, protocol.timestamp, XCB_CURRENT_TIME, property,
                          *owning, owner);
    ASSERT_EQ(told.bytes.size(), sizeof(std::uint32_t));
    std::uint32_t since = 0;
    std::memcpy(&since, told.bytes.data(), sizeof since);
    EXPECT_GE(since, before);
    EXPECT_LE(since, after);
  }
  {
    SCOPED_TRACE("a target it does not hold");
    const Told told =
        Ask(*requesting, requestor, selection, other, XCB_CURRENT_TIME, property, *owning, owner);
    EXPECT_EQ(told.property, static_cast<xcb_atom_t>(XCB_NONE));
  }
}

// An owner may go the moment Serve returns, woken as the launcher is by
// pollwatch's word: what it answered must reach the requestor all the
// same. The server is held by another client meanwhile, so the answer
// waits in the owner's socket; a server drops what a client that has gone
// left there unread.
TEST(XSelectionOwner, WhatItAnsweredArrivesThoughItGoesAtOnce) {
  std::unique_ptr<XDisplay> owning = Connect();
  const std::unique_ptr<XDisplay> requesting = Connect();
  const std::unique_ptr<XDisplay> holding = Connect();
  ASSERT_TRUE(owning && requesting && holding);
  const auto atoms =
      requesting->Intern({"POLLWATCH_TEST_SELECTION", "POLLWATCH_TEST_TYPE", "POLLWATCH_TEST_PROP"});
  ASSERT_TRUE(atoms);
  const xcb_atom_t selection = (*atoms)[0];
  const xcb_atom_t type = (*atoms)[1];
  const xcb_atom_t property = (*atoms)[2];
  auto owner = std::make_unique<XSelectionOwner>(*owning, "POLLWATCH_TEST_SELECTION",
                                                 std::vector<XSelectionOwner::Content>{{type, "12,34"}});
  ASSERT_TRUE(owner->Owned());

  const xcb_window_t requestor = requesting->CreateWindow();
  xcb_convert_selection(requesting->Get(), requestor, selection, type, property, XCB_CURRENT_TIME);
  ASSERT_TRUE(requesting->Sync());
  // The request has reached the owner's connection, not the owner yet.
  ASSERT_TRUE(owning->Sync());
  xcb_grab_server(holding->Get());
  ASSERT_TRUE(holding->Sync());

  UniqueFd wakeRead;
  UniqueFd wakeWrite;
  ASSERT_TRUE(OpenPipe(wakeRead, wakeWrite));
  ASSERT_EQ(::write(wakeWrite.Get(), "!", 1), 1);
  owner->WakeOn({wakeRead.Get()});
  owning->SetDeadline(steady_clock::now() + seconds(10));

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
  const XSelectionOwner::Outcome outcome = owner->Serve(nullptr);
  owner.reset();
  owning.reset();
  {
    const std::lock_guard<std::mutex> lock(mutex);
    gone = true;
  }
  changed.notify_one();
  release.join();

  EXPECT_EQ(outcome, XSelectionOwner::Outcome::kWoken);
  const auto reply = requesting->Reply<xcb_get_property_reply_t>(
      xcb_get_property(requesting->Get(), 0, requestor, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024)
          .sequence);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->type, type);
  EXPECT_EQ(std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                        static_cast<std::size_t>(xcb_get_property_value_length(reply.get()))),
            "12,34");
}

// A wake that comes while the selection is taken back (pollwatch's word,
// a signal) waits for the next serve: the retake is not cut short by it.
TEST(XSelectionOwner, TakesTheSelectionBackThoughAWakeIsWaiting) {
  const std::unique_ptr<XDisplay> owning = Connect();
  const std::unique_ptr<XDisplay> taking = Connect();
  ASSERT_TRUE(owning && taking);
  const auto atoms = taking->Intern({"POLLWATCH_TEST_SELECTION", "POLLWATCH_TEST_TYPE"});
  ASSERT_TRUE(atoms);
  XSelectionOwner owner(*owning, "POLLWATCH_TEST_SELECTION", {{(*atoms)[1], "12,34"}});
  ASSERT_TRUE(owner.Owned());
  UniqueFd wakeRead;
  UniqueFd wakeWrite;
  ASSERT_TRUE(OpenPipe(wakeRead, wakeWrite));
  owner.WakeOn({wakeRead.Get()});
  owning->SetDeadline(steady_clock::now() + seconds(10));

  const xcb_window_t other = taking->CreateWindow();
  xcb_set_selection_owner(taking->Get(), other, (*atoms)[0], XCB_CURRENT_TIME);
  ASSERT_TRUE(taking->Sync());
  // The clear has reached the owner's connection; the wake comes after it.
  ASSERT_TRUE(owning->Sync());
  ASSERT_EQ(::write(wakeWrite.Get(), "!", 1), 1);
  ASSERT_EQ(owner.Serve(nullptr), XSelectionOwner::Outcome::kTaken);

  EXPECT_TRUE(owner.Retake());
  const auto selectionOwner = taking->Reply<xcb_get_selection_owner_reply_t>(
      xcb_get_selection_owner(taking->Get(), (*atoms)[0]).sequence);
  ASSERT_TRUE(selectionOwner);
  EXPECT_NE(selectionOwner->owner, other);
  EXPECT_NE(selectionOwner->owner, XCB_NONE);
  // And the wake is still there for the serve that follows.
  EXPECT_EQ(owner.Serve(nullptr), XSelectionOwner::Outcome::kWoken);
}

// The filter decides by the process that the server says made the
// requestor's window: this one, for both connections are ours. The lists
// of types are anybody's.
TEST(XSelectionOwner, TheFilterDecidesByTheRequestorsProcess) {
  const std::unique_ptr<XDisplay> owning = Connect();
  const std::unique_ptr<XDisplay> requesting = Connect();
  ASSERT_TRUE(owning && requesting);
  const auto atoms =
      requesting->Intern({"POLLWATCH_TEST_SELECTION", "POLLWATCH_TEST_TYPE", "POLLWATCH_TEST_PROP"});
  ASSERT_TRUE(atoms);
  const auto [selection, type, property] = std::tuple((*atoms)[0], (*atoms)[1], (*atoms)[2]);
  const xcb_window_t requestor = requesting->CreateWindow();
  XSelectionOwner owner(*owning, "POLLWATCH_TEST_SELECTION", {{type, "12,34"}});
  ASSERT_TRUE(owner.Owned());
  ASSERT_TRUE(owner.NamesProcesses());
  UniqueFd wakeRead;
  UniqueFd wakeWrite;
  ASSERT_TRUE(OpenPipe(wakeRead, wakeWrite));
  ASSERT_EQ(::write(wakeWrite.Get(), "!", 1), 1);
  owner.WakeOn({wakeRead.Get()});

  std::vector<pid_t> asked;
  const auto onlyUs = [&](pid_t pid) {
    asked.push_back(pid);
    return pid == ::getpid();
  };
  const auto notUs = [&](pid_t pid) {
    asked.push_back(pid);
    return pid != ::getpid();
  };
  EXPECT_EQ(
      Ask(*requesting, requestor, selection, type, XCB_CURRENT_TIME, property, *owning, owner, onlyUs).bytes,
      "12,34");
  EXPECT_EQ(Ask(*requesting, requestor, selection, type, XCB_CURRENT_TIME, property, *owning, owner, notUs)
                .property,
            static_cast<xcb_atom_t>(XCB_NONE));
  EXPECT_EQ(asked, (std::vector<pid_t>{::getpid(), ::getpid()}));
  const Told targets = Ask(*requesting, requestor, selection, requesting->Atoms().targets, XCB_CURRENT_TIME,
                           property, *owning, owner, notUs);
  EXPECT_EQ(AsAtoms(targets.bytes).size(), 3U);
}

// A clear that belongs to an earlier ownership, one older than ours (sent
// here by a client, as one still queued from before would arrive), is past:
// the selection is still ours.
TEST(XSelectionOwner, AClearOlderThanItsOwnershipIsPast) {
  const std::unique_ptr<XDisplay> owning = Connect();
  const std::unique_ptr<XDisplay> other = Connect();
  ASSERT_TRUE(owning && other);
  const auto atoms = other->Intern({"POLLWATCH_TEST_SELECTION", "POLLWATCH_TEST_TYPE"});
  ASSERT_TRUE(atoms);
  const xcb_window_t window = other->CreateWindow();
  const xcb_timestamp_t before = ServerTime(*other, window);
  ASSERT_GT(before, 1U);
  XSelectionOwner owner(*owning, "POLLWATCH_TEST_SELECTION", {{(*atoms)[1], "12,34"}});
  ASSERT_TRUE(owner.Owned());
  const auto current = other->Reply<xcb_get_selection_owner_reply_t>(
      xcb_get_selection_owner(other->Get(), (*atoms)[0]).sequence);
  ASSERT_TRUE(current);
  UniqueFd wakeRead;
  UniqueFd wakeWrite;
  ASSERT_TRUE(OpenPipe(wakeRead, wakeWrite));
  owner.WakeOn({wakeRead.Get()});

  xcb_selection_clear_event_t clear{};
  clear.response_type = XCB_SELECTION_CLEAR;
  clear.time = before - 1;
  clear.owner = current->owner;
  clear.selection = (*atoms)[0];
  xcb_send_event(other->Get(), 0, current->owner, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&clear));
  ASSERT_TRUE(other->Sync());
  ASSERT_TRUE(owning->Sync());
  ASSERT_EQ(::write(wakeWrite.Get(), "!", 1), 1);
  EXPECT_EQ(owner.Serve(nullptr), XSelectionOwner::Outcome::kWoken);
  EXPECT_TRUE(owner.Owned());
}

}  // namespace
