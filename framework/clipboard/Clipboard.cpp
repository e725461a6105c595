#include "framework/clipboard/Clipboard.h"

#include <chrono>
#include <cstddef>

#include "framework/system/Environment.h"
#include "framework/toolkit/ToolkitClipboard.h"
#if defined(POLLWATCH_HAVE_WAYLAND) || defined(POLLWATCH_HAVE_X11)
#include "framework/system/Deadline.h"
#endif
#if defined(POLLWATCH_HAVE_WAYLAND)
#include "framework/clipboard/wayland/WaylandClipboard.h"
#include "framework/clipboard/wayland/WaylandDisplay.h"
#endif
#if defined(POLLWATCH_HAVE_X11)
#include "framework/clipboard/x11/XClipboard.h"
#endif

void Clipboard::KeepLibrariesQuiet() {
#if defined(POLLWATCH_HAVE_WAYLAND)
  WaylandDisplay::KeepQuiet();
#endif
  // libxcb writes nothing of its own.
}

std::optional<std::string> Clipboard::Text() const {
  ToolkitClipboard::RequireApplication();
#if defined(POLLWATCH_HAVE_WAYLAND) || defined(POLLWATCH_HAVE_X11)
  const Deadline deadline = std::chrono::steady_clock::now() + kReadBound;
#endif
#if defined(POLLWATCH_HAVE_WAYLAND)
  // A Wayland compositor serves the selection only to the client that has
  // the keyboard focus, X clients through XWayland included, and a hidden
  // watchdog never has it; data-control reads it without. Where that is
  // not offered, the X server's selection is the one left (GNOME's XWayland
  // serves X clients without focus).
  if (ClipboardRead read = WaylandClipboard::Read(deadline, kReadCap, request_); read.HadRoad()) {
    return std::move(read).Value();
  }
#endif
#if defined(POLLWATCH_HAVE_X11)
  // Named, the X server is the read: one that cannot be reached fails it.
  if (ClipboardRead read = XClipboard::Read(deadline, kReadCap, request_); read.HadRoad()) {
    return std::move(read).Value();
  }
#endif
  if (!EnvironmentValue("WAYLAND_DISPLAY").empty()) {
    return std::nullopt;  // no way to read it unfocused: not the same as empty
  }
  // Neither Wayland nor X11 (macOS, Windows, the offscreen platform), or a
  // build without their readers: the toolkit's own read is the system's.
  // It says nothing of a failure: one reads as the empty text.
  if (request_.selection != "CLIPBOARD") {
    return std::nullopt;  // an X selection, and no X reader here
  }
  if (std::optional<std::string> content = ToolkitClipboard::Content(request_.textType)) {
    return content;
  }
  if (request_.textTypeOnly) {
    return std::nullopt;
  }
  return ToolkitClipboard::Text();
}
