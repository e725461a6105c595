#include "framework/clipboard/x11/XDisplay.h"

#include <poll.h>
#include <pthread.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>

#include "framework/system/DisplaySystems.h"
#include "framework/system/Environment.h"
#include "framework/system/PollUntil.h"
#include "framework/system/RefusedBySystem.h"

namespace {

// A connection being made on a thread of its own: xcb_connect waits for the
// server's answer to the set-up with no bound and no way to give up. Whoever
// leaves last, the waiter or the thread, closes a connection nobody took
// and frees this. Nothing in it has a vtable: a connection refused for want
// of descriptors is made where the sanitizers' dynamic-type checks, which
// need a pipe, cannot run.
struct PendingConnection {
  std::string name;
  std::mutex mutex;
  std::condition_variable made;
  bool done = false;
  bool abandoned = false;
  xcb_connection_t* connection = nullptr;
  int screen = 0;
  int error = 0;  // errno, where the connection failed
};

void* Connecting(void* argument) {
  auto* pending = static_cast<PendingConnection*>(argument);
  int screen = 0;
  xcb_connection_t* connection = xcb_connect(pending->name.c_str(), &screen);
  // The socket's own refusal, still in this thread's errno.
  const int error = errno;
  std::unique_lock<std::mutex> lock(pending->mutex);
  if (pending->abandoned) {
    lock.unlock();
    xcb_disconnect(connection);
    delete pending;  // NOLINT(cppcoreguidelines-owning-memory): the last to leave frees it
    return nullptr;
  }
  pending->connection = connection;
  pending->screen = screen;
  pending->error = error;
  pending->done = true;
  pending->made.notify_one();
  return nullptr;
}

// The connection to the server named, made by the deadline, or why not.
// No thread to make it on is the system's refusal of what a launch needs,
// thrown as the standard library throws it.
Made<xcb_connection_t*, NotReached> ConnectBy(const std::string& name, Deadline deadline, int& screen) {
  auto* pending = new PendingConnection;  // NOLINT(cppcoreguidelines-owning-memory): see PendingConnection
  pending->name = name;
  pthread_t thread{};
  if (const int refused = ::pthread_create(&thread, nullptr, Connecting, pending); refused != 0) {
    delete pending;  // NOLINT(cppcoreguidelines-owning-memory)
    throw std::system_error(refused, std::generic_category());
  }
  (void)::pthread_detach(thread);
  std::unique_lock<std::mutex> lock(pending->mutex);
  if (!pending->made.wait_until(lock, deadline, [&] { return pending->done; })) {
    pending->abandoned = true;
    return Made<xcb_connection_t*, NotReached>::Not(NotReached::kFailed);
  }
  xcb_connection_t* connection = pending->connection;
  const int error = pending->error;
  screen = pending->screen;
  lock.unlock();
  delete pending;  // NOLINT(cppcoreguidelines-owning-memory)
  if (const int broken = xcb_connection_has_error(connection); broken != 0) {
    xcb_disconnect(connection);
    const bool refused =
        broken == XCB_CONN_CLOSED_MEM_INSUFFICIENT || (broken == XCB_CONN_ERROR && RefusedBySystem(error));
    return Made<xcb_connection_t*, NotReached>::Not(refused ? NotReached::kRefused : NotReached::kFailed);
  }
  return connection;
}

}  // namespace

Made<std::unique_ptr<XDisplay>, NotReached> XDisplay::Connect(Deadline deadline) {
  using Connected = Made<std::unique_ptr<XDisplay>, NotReached>;
  if (!SessionNames(DisplaySystem::kX11)) {
    return Connected::Not(NotReached::kNoRoad);
  }
  int screen = 0;
  const Made<xcb_connection_t*, NotReached> connection =
      ConnectBy(EnvironmentValue("DISPLAY"), deadline, screen);
  if (!connection) {
    return Connected::Not(connection.WhyNot());
  }
  std::unique_ptr<XDisplay> display(new XDisplay(*connection, deadline));
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(*connection));
  for (int i = 0; i < screen && screens.rem > 0; ++i) {
    xcb_screen_next(&screens);
  }
  if (screens.rem == 0) {
    return Connected::Not(NotReached::kFailed);
  }
  display->root_ = screens.data->root;
  display->rootVisual_ = screens.data->root_visual;
  const auto atoms = display->Intern({"TARGETS", "TIMESTAMP", "INCR", "UTF8_STRING"});
  if (!atoms) {
    return Connected::Not(NotReached::kFailed);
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
