#pragma once

#include <xcb/xcb.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "XDisplay.h"

// CLIPBOARD owned by a window of our own on an X display, serving these
// contents only: TARGETS lists them, each is served as it stands in one
// property, and every other target is refused. The window, and with it the
// ownership, goes when the object does.
class XSelectionOwner {
 public:
  struct Content {
    xcb_atom_t type;
    std::string bytes;
  };
  // Whether a request for a content may be served, given the process that
  // the server says made the requestor window (0 where it does not say).
  // None: any requestor, and nobody is asked who it is.
  using Filter = std::function<bool(pid_t requestor)>;

  // Takes the clipboard; Owned() says whether the server gave it.
  XSelectionOwner(XDisplay& display, std::vector<Content> contents);
  XSelectionOwner(const XSelectionOwner&) = delete;
  XSelectionOwner& operator=(const XSelectionOwner&) = delete;
  XSelectionOwner(XSelectionOwner&&) = delete;
  XSelectionOwner& operator=(XSelectionOwner&&) = delete;
  ~XSelectionOwner();

  [[nodiscard]] bool Owned() const { return owned_; }

  // Tells the requestor of this request that its answer is in property
  // (XCB_NONE: refused).
  static void Notify(xcb_connection_t* connection, const xcb_selection_request_event_t& request,
                     xcb_atom_t property);

  // Serves requests until one content has been served to a requestor that
  // filter lets through (true), or, false, until the clipboard is taken by
  // another owner or the display's deadline passes. listed, when given,
  // hears of each TARGETS request answered, with the requestor's process.
  bool ServeOne(const Filter& filter, const std::function<void(pid_t requestor)>& listed = {});
  // Serves every request until the clipboard is taken by another owner, or
  // the display's deadline passes.
  void ServeUntilTaken();

 private:
  // The answer to one request; true when a content went to a requestor
  // that filter let through.
  bool Answer(const xcb_selection_request_event_t& request, const Filter& filter,
              const std::function<void(pid_t)>& listed);
  [[nodiscard]] pid_t RequestorPid(xcb_window_t requestor) const;

  XDisplay& display_;
  std::vector<Content> contents_;
  xcb_window_t window_;
  xcb_atom_t clipboard_ = XCB_NONE;
  xcb_atom_t targets_ = XCB_NONE;
  bool owned_ = false;
};
