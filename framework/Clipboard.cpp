#include "Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <chrono>

#include "NilObjectException.h"
#include "WaylandClipboard.h"

namespace {

// Long enough for any owner that is there to answer; short enough that one
// that never does costs the watchdog no more than a second.
constexpr std::chrono::milliseconds kWaylandReadTimeout{1000};

}  // namespace

std::string Clipboard::Text() const {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (qGuiApp == nullptr || clipboard == nullptr) {
    throw NilObjectException();
  }
  // A Wayland compositor serves the selection only to the client that has
  // the keyboard focus, X clients through XWayland included; data-control
  // reads it without. Where that is not offered, the toolkit's read is the
  // one left (GNOME's XWayland serves X clients without focus).
  if (std::optional<std::string> text = WaylandClipboard::ReadText(kWaylandReadTimeout)) {
    return *std::move(text);
  }
  return clipboard->text(QClipboard::Clipboard).toStdString();
}
