/*
 * Runs a libwayland client connection with poll loops of its own, so that one deadline bounds the
 * waits for the socket. RoundTrip queues a sync request and hands its completion test to
 * DispatchUntil, which flushes, waits for input and dispatches until the test holds. After a
 * failure, Refused judges libwayland's stored error.
 */
#include "framework/clipboard/wayland/WaylandDisplay.h"

#include <poll.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdarg>

#include "framework/system/DisplaySystems.h"
#include "framework/system/PollUntil.h"
#include "framework/system/RefusedBySystem.h"

namespace {

void Discard(const char* /*format*/, va_list /*arguments*/) {}

}  // namespace

void WaylandDisplay::KeepQuiet() { wl_log_set_handler_client(Discard); }

Made<std::unique_ptr<WaylandDisplay>, NotReached> WaylandDisplay::Connect(Deadline deadline) {
  using Connected = Made<std::unique_ptr<WaylandDisplay>, NotReached>;
  KeepQuiet();
  if (!SessionNames(DisplaySystem::kWayland)) {
    return Connected::Not(NotReached::kNoRoad);
  }
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    // errno is read before another call can overwrite it: it alone tells a system short of
    // resources from a compositor out of reach.
    return Connected::Not(RefusedBySystem(errno) ? NotReached::kRefused : NotReached::kFailed);
  }
  return std::unique_ptr<WaylandDisplay>(new WaylandDisplay(display, deadline));
}

int WaylandDisplay::Fd() const { return wl_display_get_fd(display_); }

bool WaylandDisplay::Refused() const { return RefusedBySystem(wl_display_get_error(display_)); }

WaylandDisplay::~WaylandDisplay() { wl_display_disconnect(display_); }

bool WaylandDisplay::Flush() {
  while (wl_display_flush(display_) < 0) {
    // Only EAGAIN, a full socket, is waited out; another error ends the flush at once.
    if (errno != EAGAIN || !PollUntil(wl_display_get_fd(display_), POLLOUT, deadline_)) {
      return false;
    }
  }
  return true;
}

bool WaylandDisplay::DispatchUntil(const std::function<bool()>& done) {
  while (!done()) {
    // Events already read come first; prepare_read refuses while any wait.
    while (wl_display_prepare_read(display_) != 0) {
      if (wl_display_dispatch_pending(display_) < 0) {
        return false;
      }
      // The events just dispatched may be the ones awaited; polling for more could then last until
      // the deadline.
      if (done()) {
        return true;
      }
    }
    // Requests still buffered here would get no answer, hence the flush before the wait.
    if (!Flush() || !PollUntil(wl_display_get_fd(display_), POLLIN, deadline_)) {
      wl_display_cancel_read(display_);
      return false;
    }
    if (wl_display_read_events(display_) < 0 || wl_display_dispatch_pending(display_) < 0) {
      return false;
    }
  }
  return true;
}

bool WaylandDisplay::RoundTrip() {
  bool answered = false;
  static constexpr wl_callback_listener kListener = {
      [](void* data, wl_callback* /*callback*/, std::uint32_t /*serial*/) {
        *static_cast<bool*>(data) = true;
      }};
  wl_callback* callback = wl_display_sync(display_);
  if (callback == nullptr) {
    return false;
  }
  wl_callback_add_listener(callback, &kListener, &answered);
  const bool ok = DispatchUntil([&answered] { return answered; });
  // Destroyed on failure too: a late answer would otherwise write to answered, which dies with
  // this call.
  wl_callback_destroy(callback);
  return ok;
}
