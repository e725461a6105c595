// The owner of an X selection on a real X server, as the launcher uses it.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "OpenPipe.h"
#include "UniqueFd.h"
#include "XDisplay.h"
#include "XSelectionOwner.h"

namespace {

using std::chrono::seconds;
using std::chrono::steady_clock;

std::unique_ptr<XDisplay> Connect() { return XDisplay::Connect(steady_clock::now() + seconds(5)); }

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

}  // namespace
