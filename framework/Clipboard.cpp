#include "Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <chrono>
#include <cstdlib>

#include "NilObjectException.h"
#include "WaylandClipboard.h"
#include "XClipboard.h"

namespace {

// Long enough for any owner that is there to answer, a large text's whole
// transfer included; short enough that one that never does costs the
// watchdog no more than that.
constexpr std::chrono::milliseconds kReadBound{2000};

bool Named(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

}  // namespace

std::optional<std::string> Clipboard::Text() const {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (qGuiApp == nullptr || clipboard == nullptr) {
    throw NilObjectException();
  }
  const Deadline deadline = std::chrono::steady_clock::now() + kReadBound;
  // A Wayland compositor serves the selection only to the client that has
  // the keyboard focus, X clients through XWayland included, and a hidden
  // watchdog never has it; data-control reads it without. Where that is
  // not offered, the X server's selection is the one left (GNOME's XWayland
  // serves X clients without focus).
  const bool wayland = Named("WAYLAND_DISPLAY");
  if (wayland) {
    if (ClipboardRead read = WaylandClipboard::Read(deadline); read.Routed()) {
      return std::move(read).Value();
    }
  }
  if (Named("DISPLAY")) {
    if (ClipboardRead read = XClipboard::Read(deadline); read.Routed()) {
      return std::move(read).Value();
    }
  }
  if (wayland) {
    return std::nullopt;  // no way to read it unfocused: not the same as empty
  }
  // Neither Wayland nor X11 (macOS, Windows, the offscreen platform): the
  // toolkit's own read is the system's.
  return clipboard->text(QClipboard::Clipboard).toStdString();
}
