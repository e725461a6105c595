#include "XSelectionOwner.h"

#include <xcb/res.h>

#include <algorithm>
#include <cstdint>
#include <optional>

XSelectionOwner::XSelectionOwner(XDisplay& display, std::vector<Content> contents)
    : display_(display), contents_(std::move(contents)), window_(xcb_generate_id(display.Get())) {
  xcb_create_window(display.Get(), XCB_COPY_FROM_PARENT, window_, display.Root(), -1, -1, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, display.RootVisual(), 0, nullptr);
  const std::optional<std::vector<xcb_atom_t>> atoms = display.Intern({"CLIPBOARD", "TARGETS"});
  if (!atoms) {
    return;
  }
  clipboard_ = (*atoms)[0];
  targets_ = (*atoms)[1];
  xcb_set_selection_owner(display.Get(), window_, clipboard_, XCB_CURRENT_TIME);
  const auto owner = display.Reply<xcb_get_selection_owner_reply_t>(
      xcb_get_selection_owner(display.Get(), clipboard_).sequence);
  owned_ = owner && owner->owner == window_;
}

XSelectionOwner::~XSelectionOwner() {
  xcb_destroy_window(display_.Get(), window_);
  xcb_flush(display_.Get());
}

pid_t XSelectionOwner::RequestorPid(xcb_window_t requestor) const {
  // X-Resource names the process of the client that made a window, where
  // the server knows it (a local client).
  xcb_res_client_id_spec_t wanted{requestor, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
  const auto reply = display_.Reply<xcb_res_query_client_ids_reply_t>(
      xcb_res_query_client_ids(display_.Get(), 1, &wanted).sequence);
  if (!reply) {
    return 0;
  }
  for (auto ids = xcb_res_query_client_ids_ids_iterator(reply.get()); ids.rem > 0;
       xcb_res_client_id_value_next(&ids)) {
    // One value, in bytes: the PID.
    const auto& [client, bytes] = *ids.data;
    if ((client.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) != 0 && bytes == sizeof(std::uint32_t)) {
      return static_cast<pid_t>(*xcb_res_client_id_value_value(ids.data));
    }
  }
  return 0;
}

bool XSelectionOwner::Answer(const xcb_selection_request_event_t& request, const Filter& filter,
                             const std::function<void(pid_t)>& listed) {
  // An obsolete client may name no property: the target is its name then.
  const xcb_atom_t property = request.property != XCB_NONE ? request.property : request.target;
  xcb_atom_t answered = XCB_NONE;
  bool served = false;
  if (request.target == targets_) {
    std::vector<xcb_atom_t> types{targets_};
    for (const Content& content : contents_) {
      types.push_back(content.type);
    }
    xcb_change_property(display_.Get(), XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(types.size()), types.data());
    answered = property;
    if (listed) {
      listed(RequestorPid(request.requestor));
    }
  } else {
    const auto content = std::find_if(contents_.begin(), contents_.end(),
                                      [&](const Content& c) { return c.type == request.target; });
    if (content != contents_.end() && (!filter || filter(RequestorPid(request.requestor)))) {
      xcb_change_property(display_.Get(), XCB_PROP_MODE_REPLACE, request.requestor, property, content->type,
                          8, static_cast<std::uint32_t>(content->bytes.size()), content->bytes.data());
      answered = property;
      served = true;
    }
  }
  Notify(display_.Get(), request, answered);
  return served;
}

void XSelectionOwner::Notify(xcb_connection_t* connection, const xcb_selection_request_event_t& request,
                             xcb_atom_t property) {
  xcb_selection_notify_event_t notify{};
  notify.response_type = XCB_SELECTION_NOTIFY;
  notify.time = request.time;
  notify.requestor = request.requestor;
  notify.selection = request.selection;
  notify.target = request.target;
  notify.property = property;
  xcb_send_event(connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&notify));
  xcb_flush(connection);
}

bool XSelectionOwner::ServeOne(const Filter& filter, const std::function<void(pid_t)>& listed) {
  while (owned_) {
    const auto event = display_.NextEvent([](const xcb_generic_event_t& e) {
      const auto kind = static_cast<std::uint8_t>(e.response_type & 0x7FU);
      return kind == XCB_SELECTION_REQUEST || kind == XCB_SELECTION_CLEAR;
    });
    if (!event) {
      return false;  // the deadline, or the connection broke
    }
    if ((event->response_type & 0x7FU) == XCB_SELECTION_CLEAR) {
      owned_ = false;
      return false;
    }
    if (Answer(*reinterpret_cast<const xcb_selection_request_event_t*>(event.get()), filter, listed)) {
      // Done by the server before the caller may go: an owner that leaves
      // at once would otherwise take its answer with it, now and then.
      display_.Sync();
      return true;
    }
  }
  return false;
}

void XSelectionOwner::ServeUntilTaken() {
  while (owned_) {
    if (!ServeOne({}) && owned_) {
      return;  // the deadline, or the connection broke
    }
  }
}
