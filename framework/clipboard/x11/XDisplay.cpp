#include "framework/clipboard/x11/XDisplay.h"

#include <poll.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "framework/system/PollUntil.h"

namespace {

// A connection being made on a thread of its own: xcb_connect waits for the
// server's answer to the set-up with no bound and no way to give up. Whoever
// leaves last, the waiter or the thread, closes a connection nobody took.
struct PendingConnection {
  std::mutex mutex;
  std::condition_variable made;
  bool done = false;
  bool abandoned = false;
  xcb_connection_t* connection = nullptr;
  int screen = 0;
};

// The connection to the server named, made by the deadline, or null.
xcb_connection_t* ConnectBy(const std::string& name, Deadline deadline, int& screen) {
  auto pending = std::make_shared<PendingConnection>();
  std::thread([pending, name] {
    int made = 0;
    xcb_connection_t* connection = xcb_connect(name.c_str(), &made);
    const std::lock_guard<std::mutex> lock(pending->mutex);
    if (pending->abandoned) {
      xcb_disconnect(connection);
      return;
    }
    pending->connection = connection;
    pending->screen = made;
    pending->done = true;
    pending->made.notify_one();
  }).detach();
  std::unique_lock<std::mutex> lock(pending->mutex);
  if (!pending->made.wait_until(lock, deadline, [&] { return pending->done; })) {
    pending->abandoned = true;
    return nullptr;
  }
  if (xcb_connection_has_error(pending->connection) != 0) {
    xcb_disconnect(pending->connection);
    return nullptr;
  }
  screen = pending->screen;
  return pending->connection;
}

}  // namespace

std::unique_ptr<XDisplay> XDisplay::Connect(Deadline deadline) {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') {
    return nullptr;
  }
  int screen = 0;
  xcb_connection_t* connection = ConnectBy(name, deadline, screen);
  if (connection == nullptr) {
    return nullptr;
  }
  std::unique_ptr<XDisplay> display(new XDisplay(connection, deadline));
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screen && screens.rem > 0; ++i) {
    xcb_screen_next(&screens);
  }
  if (screens.rem == 0) {
    return nullptr;
  }
  display->root_ = screens.data->root;
  display->rootVisual_ = screens.data->root_visual;
  const auto atoms = display->Intern({"TARGETS", "TIMESTAMP", "INCR", "UTF8_STRING"});
  if (!atoms) {
    return nullptr;
  }
  display->atoms_ = {(*atoms)[0], (*atoms)[1], (*atoms)[2], (*atoms)[3]};
  return display;
}

XDisplay::XDisplay(xcb_connection_t* connection, Deadline deadline)
    : connection_(connection), deadline_(deadline) {}

XDisplay::~XDisplay() { xcb_disconnect(connection_); }

bool XDisplay::ReadMore(const std::vector<int>& wake) {
  woken_ = false;
  if (xcb_flush(connection_) <= 0) {
    return false;
  }
  // Flushing may itself read what the server has sent, which then waits
  // inside xcb, and the descriptor has nothing more to say about it.
  bool queued = false;
  while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection_)) {
    events_.emplace_back(event);
    queued = true;
  }
  if (queued) {
    return true;
  }
  const Readiness ready = PollUntilOrWoken(xcb_get_file_descriptor(connection_), POLLIN, wake, deadline_);
  if (ready != Readiness::kReady) {
    woken_ = ready == Readiness::kWoken;
    return false;
  }
  // Reads whatever has come: replies stay with xcb for Reply to find,
  // events come here.
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
    events_.emplace_back(event);
  }
  return xcb_connection_has_error(connection_) == 0;
}

XDisplay::Allocated<void> XDisplay::Reply(unsigned int sequence) {
  for (;;) {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (xcb_poll_for_reply(connection_, sequence, &reply, &error) != 0) {
      const Allocated<xcb_generic_error_t> dropped(error);
      return Allocated<void>(reply);
    }
    if (!ReadMore({})) {
      return nullptr;
    }
  }
}

xcb_window_t XDisplay::CreateWindow() {
  const xcb_window_t window = xcb_generate_id(connection_);
  const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, -1, -1, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, rootVisual_, XCB_CW_EVENT_MASK, &events);
  return window;
}

bool XDisplay::Sync() {
  return Reply<xcb_get_input_focus_reply_t>(xcb_get_input_focus(connection_).sequence) != nullptr;
}

std::optional<std::vector<xcb_atom_t>> XDisplay::Intern(const std::vector<std::string>& names) {
  std::vector<xcb_intern_atom_cookie_t> cookies;
  cookies.reserve(names.size());
  for (const std::string& name : names) {
    cookies.push_back(xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()));
  }
  std::vector<xcb_atom_t> atoms;
  for (const xcb_intern_atom_cookie_t& cookie : cookies) {
    const auto reply = Reply<xcb_intern_atom_reply_t>(cookie.sequence);
    if (!reply) {
      return std::nullopt;
    }
    atoms.push_back(reply->atom);
  }
  return atoms;
}

XDisplay::Allocated<xcb_generic_event_t> XDisplay::NextEvent(
    const std::function<bool(const xcb_generic_event_t&)>& matches, const std::vector<int>& wake) {
  for (;;) {
    // Events that reading for a reply brought in wait inside xcb.
    while (xcb_generic_event_t* queued = xcb_poll_for_queued_event(connection_)) {
      events_.emplace_back(queued);
    }
    const auto found =
        std::find_if(events_.begin(), events_.end(), [&](const auto& e) { return matches(*e); });
    if (found != events_.end()) {
      Allocated<xcb_generic_event_t> event = std::move(*found);
      events_.erase(events_.begin(), found + 1);
      return event;
    }
    events_.clear();
    if (!ReadMore(wake)) {
      return nullptr;
    }
  }
}
