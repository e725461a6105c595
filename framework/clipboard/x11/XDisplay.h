#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/clipboard/NotReached.h"
#include "framework/system/Deadline.h"
#include "framework/system/Made.h"

// A connection of our own to the X server that DISPLAY names, in which no
// wait outlasts one deadline: the server answers at once, but a request
// that goes on to another client (a selection's owner) may never be
// answered, and that must not hold the program up.
class XDisplay {
 public:
  struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }  // NOLINT(cppcoreguidelines-no-malloc): xcb's own
  };
  template <class T>
  using Allocated = std::unique_ptr<T, FreeDeleter>;

  // The server DISPLAY names; no road when it names none, failed when it
  // cannot be reached or has not taken the connection (and interned the
  // protocol's atoms) by the deadline: a stopped server accepts the socket
  // and then never answers the set-up.
  static Made<std::unique_ptr<XDisplay>, NotReached> Connect(Deadline deadline);

  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;
  XDisplay(XDisplay&&) = delete;
  XDisplay& operator=(XDisplay&&) = delete;
  ~XDisplay();

  // The atoms that every selection transfer names, interned once with the
  // connection.
  struct Protocol {
    xcb_atom_t targets;
    xcb_atom_t timestamp;
    xcb_atom_t incr;
    xcb_atom_t utf8String;
  };

  [[nodiscard]] xcb_connection_t* Get() const { return connection_; }
  [[nodiscard]] const Protocol& Atoms() const { return atoms_; }
  // From now on, waits give up at this deadline instead.
  void SetDeadline(Deadline deadline) { deadline_ = deadline; }
  // The reply to the request with this sequence number, or null on an
  // error reply, a broken connection or at the deadline.
  Allocated<void> Reply(unsigned int sequence);
  template <class R>
  Allocated<R> Reply(unsigned int sequence) {
    return Allocated<R>(static_cast<R*>(Reply(sequence).release()));
  }

  // A window of our own, never mapped, that hears of changes to its
  // properties: where a selection's answer arrives, or whose empty change
  // gives a server time. The caller destroys it.
  xcb_window_t CreateWindow();

  // Every request sent so far has been done by the server: a client that
  // goes right after it answered another must not go first, or the server
  // may drop the answer with the connection.
  bool Sync();

  // The atoms of these names, in order, made where they do not exist yet;
  // nothing when the server did not answer.
  std::optional<std::vector<xcb_atom_t>> Intern(const std::vector<std::string>& names);

  // The first event, from now on or already read, that matches; every
  // event read before it is dropped. Null at the deadline, when the
  // connection breaks, or when one of the wake descriptors is readable
  // first, which Woken() then says. Only this wait may be woken: a reply is
  // owed to us, and comes.
  Allocated<xcb_generic_event_t> NextEvent(const std::function<bool(const xcb_generic_event_t&)>& matches,
                                           const std::vector<int>& wake = {});
  [[nodiscard]] bool Woken() const { return woken_; }

 private:
  XDisplay(xcb_connection_t* connection, Deadline deadline);
  // Reads what the server has sent, waiting for it until the deadline or
  // until a wake descriptor is readable.
  bool ReadMore(const std::vector<int>& wake);

  xcb_connection_t* connection_;
  Deadline deadline_;
  xcb_window_t root_ = XCB_NONE;
  xcb_visualid_t rootVisual_ = 0;
  Protocol atoms_{};
  bool woken_ = false;
  std::deque<Allocated<xcb_generic_event_t>> events_;
};
