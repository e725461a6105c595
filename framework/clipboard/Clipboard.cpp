#include "framework/clipboard/Clipboard.h"

#include <chrono>
#include <cstddef>

#include "framework/system/DisplaySystems.h"
#include "framework/toolkit/ToolkitClipboard.h"
#if defined(POLLWATCH_HAVE_WAYLAND) || defined(POLLWATCH_HAVE_X11)
#include "framework/clipboard/ClipboardRead.h"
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

#if defined(POLLWATCH_HAVE_WAYLAND) || defined(POLLWATCH_HAVE_X11)
namespace {

// The read through one display system's reader; no road where this build
// has none for it.
ClipboardRead ReadThrough(DisplaySystem system, Deadline deadline, std::size_t maxBytes,
                          const ReadRequest& request) {
  switch (system) {
    case DisplaySystem::kWayland:
#if defined(POLLWATCH_HAVE_WAYLAND)
      return WaylandClipboard::Read(deadline, maxBytes, request);
#else
      break;
#endif
    case DisplaySystem::kX11:
#if defined(POLLWATCH_HAVE_X11)
      return XClipboard::Read(deadline, maxBytes, request);
#else
      break;
#endif
  }
  return ClipboardRead::NoRoad();
}

}  // namespace
#endif

std::optional<std::string> Clipboard::Text() const {
  ToolkitClipboard::RequireApplication();
#if defined(POLLWATCH_HAVE_WAYLAND) || defined(POLLWATCH_HAVE_X11)
  const Deadline deadline = std::chrono::steady_clock::now() + kReadBound;
  for (const DisplaySystem system : DisplaysFor(DisplayUse::kReading)) {
    // Named, a system's reader is the read where it has a road: a server
    // that cannot be reached fails it.
    if (ClipboardRead read = ReadThrough(system, deadline, kReadCap, request_); read.HadRoad()) {
      return std::move(read).Value();
    }
  }
#endif
  if (SessionNames(DisplaySystem::kWayland)) {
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
