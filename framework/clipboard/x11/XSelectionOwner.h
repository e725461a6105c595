#pragma once

#include <sys/types.h>
#include <xcb/xcb.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/clipboard/Served.h"
#include "framework/clipboard/x11/XDisplay.h"

// A selection owned by a window of our own on an X display, serving these
// contents only: TARGETS lists them, TIMESTAMP tells when we took it, each
// is served as it stands in one property, and every other target, or a
// request older than our ownership, is refused. Ownership is taken with a
// real server time, as the ICCCM asks, so that a request or a clear that
// belongs to an earlier owner is told apart. The window, and with it the
// ownership, goes when the object does.
class XSelectionOwner {
 public:
  struct Content {
    xcb_atom_t type;
    std::string bytes;
  };
  // Whether a request for a content may be served, given the process that
  // the server says made the requestor window (0 where it does not say).
  using Filter = std::function<bool(pid_t requestor)>;
  // Why Serve returned.
  // Takes the selection of this name; Owned() says whether the server gave it.
  XSelectionOwner(XDisplay& display, const std::string& selection, std::vector<Content> contents);
  XSelectionOwner(const XSelectionOwner&) = delete;
  XSelectionOwner& operator=(const XSelectionOwner&) = delete;
  XSelectionOwner(XSelectionOwner&&) = delete;
  XSelectionOwner& operator=(XSelectionOwner&&) = delete;
  ~XSelectionOwner();

  [[nodiscard]] bool Owned() const { return owned_; }
  // Takes the selection again, with a new time, after another owner took
  // it: the wake descriptors do not cut that short.
  bool Retake();
  // From now on, Serve also gives way (kWoken) when any of these
  // descriptors is readable.
  void WakeOn(std::vector<int> fds) { wake_ = std::move(fds); }

  // Whether the server names the processes of its clients as we see them:
  // it names ours. Not so without X-Resource, for a client over the
  // network (ssh -X), or across PID namespaces (a container, a sandbox),
  // where a number it gives would name some other process here, or none.
  [[nodiscard]] bool NamesProcesses() const;

  // Tells the requestor of this request that its answer is in property
  // (XCB_NONE: refused).
  static void Notify(xcb_connection_t* connection, const xcb_selection_request_event_t& request,
                     xcb_atom_t property);

  // Serves every request, each content only to requestors that filter lets
  // through (with no filter, to any), until the selection is taken, a wake
  // descriptor is readable, or the display's deadline passes. A content served is done by
  // the server before Serve returns, so the owner may go at once.
  Served Serve(const Filter& filter);

 private:
  // Ownership from a server time of our own; false where it was not given.
  bool Take();
  // The answer to one request; true when a content was served.
  bool Answer(const xcb_selection_request_event_t& request, const Filter& filter);
  [[nodiscard]] pid_t ClientPid(xcb_window_t window) const;

  XDisplay& display_;
  std::vector<Content> contents_;
  xcb_window_t window_;
  xcb_atom_t selection_ = XCB_NONE;
  xcb_timestamp_t since_ = XCB_CURRENT_TIME;
  bool resources_ = false;  // the server has X-Resource
  std::vector<int> wake_;
  bool owned_ = false;
};
