#pragma once

#include <functional>
#include <memory>

#include "framework/clipboard/NotReached.h"
#include "framework/system/Deadline.h"
#include "framework/system/Made.h"

struct wl_display;

// A connection to the Wayland compositor of this session in which no wait
// outlasts one deadline: a compositor, or a client it forwards to, that
// never answers must not hold the program up.
class WaylandDisplay {
 public:
  // The compositor that WAYLAND_DISPLAY names; no road when it names none
  // (libwayland would otherwise try "wayland-0" on an X11 desktop too).
  static Made<std::unique_ptr<WaylandDisplay>, NotReached> Connect(Deadline deadline);

  // From here on libwayland writes nothing of its own to stderr, in this
  // process's every connection, the toolkit's too: what it would say
  // ("XDG_RUNTIME_DIR is invalid", a protocol error) is a failure that the
  // caller reports in its own words, or one that it must not report.
  static void KeepQuiet();

  WaylandDisplay(const WaylandDisplay&) = delete;
  WaylandDisplay& operator=(const WaylandDisplay&) = delete;
  WaylandDisplay(WaylandDisplay&&) = delete;
  WaylandDisplay& operator=(WaylandDisplay&&) = delete;
  ~WaylandDisplay();

  [[nodiscard]] wl_display* Get() const { return display_; }
  // The connection's descriptor: what a process that goes on serving
  // after a fork must keep open.
  [[nodiscard]] int Fd() const;
  [[nodiscard]] Deadline GivesUpAt() const { return deadline_; }
  void SetDeadline(Deadline deadline) { deadline_ = deadline; }

  // Sends what is queued, then reads and dispatches events until done()
  // holds. False on a protocol or connection error, or at the deadline.
  bool DispatchUntil(const std::function<bool()>& done);
  // Every request sent so far has been handled and its events dispatched.
  bool RoundTrip();
  // Sends what is queued, waiting for room while the deadline allows.
  bool Flush();
  // Whether the connection failed because the system refused it what it
  // needed (a buffer, memory, a descriptor): a refusal, not a compositor
  // out of reach.
  [[nodiscard]] bool Refused() const;

 private:
  WaylandDisplay(wl_display* display, Deadline deadline) : display_(display), deadline_(deadline) {}

  wl_display* display_;
  Deadline deadline_;
};
