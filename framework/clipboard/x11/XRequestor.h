#pragma once

#include <xcb/xcb.h>

#include <cstddef>
#include <optional>
#include <string>

#include "framework/clipboard/x11/XDisplay.h"

// An unmapped window of our own, the requestor of a selection conversion,
// and the property on it that the owner writes its answer to. The window
// goes when the object does.
class XRequestor {
 public:
  // The outcome of one conversion.
  struct Conversion {
    enum class Kind { kData, kRefused, kFailed };
    Kind kind;
    std::string data;
    // What the owner says the data is, which need not be what was asked.
    xcb_atom_t type = XCB_NONE;
  };

  // A content of more than maxBytes is not taken: the conversion fails.
  XRequestor(XDisplay& display, xcb_atom_t property, std::size_t maxBytes);
  XRequestor(const XRequestor&) = delete;
  XRequestor& operator=(const XRequestor&) = delete;
  XRequestor(XRequestor&&) = delete;
  XRequestor& operator=(XRequestor&&) = delete;
  ~XRequestor();

  // Asks the selection's owner for its content as target. Large contents
  // come as INCR, a chunk at a time, all within the display's deadline and
  // the requestor's size.
  Conversion Convert(xcb_atom_t selection, xcb_atom_t target);

 private:
  // The property's whole value, deleted once read; nothing when it could
  // not be read. type gets the property's type.
  std::optional<std::string> TakeProperty(xcb_atom_t& type);
  // The chunks of an INCR transfer; type gets the chunks' type.
  std::optional<std::string> TakeIncrementally(xcb_atom_t& type);

  XDisplay& display_;
  xcb_window_t window_;
  xcb_atom_t property_;
  std::size_t maxBytes_;
};
