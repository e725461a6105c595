#include "framework/clipboard/x11/XClipboard.h"

#include <xcb/xcb.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/clipboard/Latin1.h"
#include "framework/clipboard/x11/XDisplay.h"
#include "framework/clipboard/x11/XRequestor.h"

namespace {

// Whether the owner's answer to TARGETS lists this atom.
bool Lists(const XRequestor::Conversion& targets, xcb_atom_t wanted) {
  if (targets.kind != XRequestor::Conversion::Kind::kData || targets.type != XCB_ATOM_ATOM) {
    return false;
  }
  for (std::size_t at = 0; at + sizeof(xcb_atom_t) <= targets.data.size(); at += sizeof(xcb_atom_t)) {
    xcb_atom_t atom = XCB_NONE;
    std::memcpy(&atom, targets.data.data() + at, sizeof atom);
    if (atom == wanted) {
      return true;
    }
  }
  return false;
}

}  // namespace

ClipboardRead XClipboard::Read(Deadline deadline, std::size_t maxBytes, const ReadRequest& request) {
  const std::string& preferred = request.textType;
  // A display that is named but cannot be had is this session's clipboard
  // unread, not an empty one.
  Made<std::unique_ptr<XDisplay>, NotReached> connected = XDisplay::Connect(deadline);
  if (!connected) {
    return connected.WhyNot() == NotReached::kNoRoad ? ClipboardRead::NoRoad() : ClipboardRead::Failed();
  }
  const std::unique_ptr<XDisplay> display = std::move(*connected);
  std::vector<std::string> names{request.selection, "POLLWATCH_CLIPBOARD", "text/plain;charset=utf-8"};
  if (!preferred.empty()) {
    names.push_back(preferred);
  }
  const std::optional<std::vector<xcb_atom_t>> atoms = display->Intern(names);
  if (!atoms) {
    return ClipboardRead::Failed();
  }
  const xcb_atom_t clipboard = (*atoms)[0];
  const xcb_atom_t property = (*atoms)[1];
  const xcb_atom_t utf8Mime = (*atoms)[2];
  const xcb_atom_t utf8 = display->Atoms().utf8String;
  const auto owner = display->Reply<xcb_get_selection_owner_reply_t>(
      xcb_get_selection_owner(display->Get(), clipboard).sequence);
  if (!owner) {
    return ClipboardRead::Failed();
  }
  if (owner->owner == XCB_NONE) {
    return request.textTypeOnly ? ClipboardRead::Failed() : ClipboardRead::Text({});
  }
  XRequestor requestor(*display, property, maxBytes);
  // The preferred type where the owner lists it: asking for the list uses
  // up no one-paste owner, and an owner that serves only that type is one
  // that nothing asking for text can use up.
  if (!preferred.empty()) {
    const XRequestor::Conversion targets = requestor.Convert(clipboard, display->Atoms().targets);
    if (targets.kind == XRequestor::Conversion::Kind::kFailed) {
      return ClipboardRead::Failed();
    }
    if (const xcb_atom_t wanted = (*atoms)[3]; Lists(targets, wanted)) {
      XRequestor::Conversion answer = requestor.Convert(clipboard, wanted);
      // Listed and then refused: not this owner's after all, or one that
      // says what it does not serve. Its text would be no hand-off.
      if (answer.kind != XRequestor::Conversion::Kind::kData) {
        return ClipboardRead::Failed();
      }
      return ClipboardRead::Text(std::move(answer.data));
    }
    if (request.textTypeOnly) {
      return ClipboardRead::Failed();
    }
  }
  for (const xcb_atom_t target : {utf8, static_cast<xcb_atom_t>(XCB_ATOM_STRING)}) {
    XRequestor::Conversion answer = requestor.Convert(clipboard, target);
    if (answer.kind == XRequestor::Conversion::Kind::kFailed) {
      return ClipboardRead::Failed();
    }
    // Read as what the owner says it sent: some answer every request with
    // the one type they hold, text or not.
    if (answer.kind == XRequestor::Conversion::Kind::kData) {
      if (answer.type == utf8 || answer.type == utf8Mime) {
        return ClipboardRead::Text(std::move(answer.data));
      }
      // Latin-1 by its definition, but owners that offer no UTF-8 of
      // their own (xsel) serve what they hold as STRING, most often UTF-8
      // from a UTF-8 terminal: well-formed UTF-8 is taken as that, which
      // Latin-1 text outside ASCII almost never is.
      if (answer.type == XCB_ATOM_STRING) {
        return ClipboardRead::Text(UnlabelledTextToUtf8(answer.data));
      }
    }
  }
  return ClipboardRead::Text({});  // an owner, but no text
}
