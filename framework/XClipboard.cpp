#include "XClipboard.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Latin1.h"
#include "XDisplay.h"
#include "XRequestor.h"

ClipboardRead XClipboard::Read(Deadline deadline, std::size_t maxBytes) {
  const char* named = std::getenv("DISPLAY");
  if (named == nullptr || *named == '\0') {
    return ClipboardRead::NoRoute();
  }
  // A display that is named but cannot be had is this session's clipboard
  // unread, not an empty one.
  const std::unique_ptr<XDisplay> display = XDisplay::Connect(deadline);
  if (!display) {
    return ClipboardRead::Failed();
  }
  const std::optional<std::vector<xcb_atom_t>> atoms = display->Intern(
      {"CLIPBOARD", "UTF8_STRING", "INCR", "POLLWATCH_CLIPBOARD", "text/plain;charset=utf-8"});
  if (!atoms) {
    return ClipboardRead::Failed();
  }
  const xcb_atom_t clipboard = (*atoms)[0];
  const xcb_atom_t utf8 = (*atoms)[1];
  const xcb_atom_t utf8Mime = (*atoms)[4];
  const auto owner = display->Reply<xcb_get_selection_owner_reply_t>(
      xcb_get_selection_owner(display->Get(), clipboard).sequence);
  if (!owner) {
    return ClipboardRead::Failed();
  }
  if (owner->owner == XCB_NONE) {
    return ClipboardRead::Text({});
  }
  XRequestor requestor(*display, (*atoms)[3], (*atoms)[2], maxBytes);
  for (const xcb_atom_t target : {utf8, static_cast<xcb_atom_t>(XCB_ATOM_STRING)}) {
    XRequestor::Answer answer = requestor.Convert(clipboard, target);
    if (answer.kind == XRequestor::Answer::Kind::kFailed) {
      return ClipboardRead::Failed();
    }
    // Read as what the owner says it sent: some answer every request with
    // the one type they hold, text or not.
    if (answer.kind == XRequestor::Answer::Kind::kData) {
      if (answer.type == utf8 || answer.type == utf8Mime) {
        return ClipboardRead::Text(std::move(answer.data));
      }
      if (answer.type == XCB_ATOM_STRING) {
        return ClipboardRead::Text(Latin1ToUtf8(answer.data));
      }
    }
  }
  return ClipboardRead::Text({});  // an owner, but no text
}
