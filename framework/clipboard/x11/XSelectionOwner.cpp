#include "framework/clipboard/x11/XSelectionOwner.h"

#include <unistd.h>
#include <xcb/res.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "framework/clipboard/Served.h"

namespace {

// The top bit marks events sent by another client with SendEvent. Masking it makes 0x9E and 0x1E
// both a selection request.
std::uint8_t Kind(const xcb_generic_event_t& event) { return event.response_type & 0x7FU; }

}  // namespace

XSelectionOwner::XSelectionOwner(XDisplay& display, const std::string& selection,
                                 std::vector<Content> contents)
    : display_(display), contents_(std::move(contents)), window_(display.CreateWindow()) {
  // Asking a server without X-Resource for it would end the connection.
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(display.Get(), &xcb_res_id);
  // When false, ClientPid gives 0 without sending anything.
  resources_ = extension != nullptr && extension->present != 0;
  const std::optional<std::vector<xcb_atom_t>> atoms = display.Intern({selection});
  if (!atoms) {
    return;
  }
  selection_ = (*atoms)[0];
  owned_ = Take();
}

XSelectionOwner::~XSelectionOwner() {
  // The server gives up a selection whose owner window is destroyed, so this also ends the
  // ownership. The flush is needed because xcb only buffers the request.
  xcb_destroy_window(display_.Get(), window_);
  xcb_flush(display_.Get());
}

bool XSelectionOwner::Take() {
  // An empty append changes nothing, and its PropertyNotify carries the
  // server's time of now.
  xcb_change_property(display_.Get(), XCB_PROP_MODE_APPEND, window_, display_.Atoms().timestamp,
                      XCB_ATOM_INTEGER, 32, 0, nullptr);
  const auto changed = display_.NextEvent([this](const xcb_generic_event_t& e) {
    return Kind(e) == XCB_PROPERTY_NOTIFY &&
           reinterpret_cast<const xcb_property_notify_event_t&>(e).window == window_;
  });
  if (!changed) {
    return false;
  }
  since_ = reinterpret_cast<const xcb_property_notify_event_t*>(changed.get())->time;
  // This request has no reply, and the server ignores it if its time is older than the selection's
  // last change. Asking for the owner afterwards is what shows whether it worked.
  xcb_set_selection_owner(display_.Get(), window_, selection_, since_);
  const auto owner = display_.Reply<xcb_get_selection_owner_reply_t>(
      xcb_get_selection_owner(display_.Get(), selection_).sequence);
  return owner && owner->owner == window_;
}

// Moves since_ forward as well, so a clear belonging to the earlier ownership is no longer taken
// for a new loss.
bool XSelectionOwner::Retake() {
  owned_ = Take();
  return owned_;
}

// Zero stands for unknown: no extension, no reply by the deadline, or no PID in the answer. A
// filter has to expect it.
pid_t XSelectionOwner::ClientPid(xcb_window_t window) const {
  if (!resources_) {
    return 0;
  }
  // X-Resource names the process of the client that made a window, where
  // the server knows it (a local client).
  xcb_res_client_id_spec_t wanted{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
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

// Tests the lookup on our own window, whose PID is known. An unknown answer is 0, which getpid
// never returns, so it counts as false.
bool XSelectionOwner::NamesProcesses() const { return ClientPid(window_) == ::getpid(); }

// True only when content was handed over. Answers to TARGETS and TIMESTAMP, and refusals, return
// false, so Serve does not sync after them.
bool XSelectionOwner::Answer(const xcb_selection_request_event_t& request, const Filter& filter) {
  // An obsolete client may name no property: the target is its name then.
  const xcb_atom_t property = request.property != XCB_NONE ? request.property : request.target;
  // Stays XCB_NONE unless a branch below writes the property; in the notification that means the
  // request is refused.
  xcb_atom_t answered = XCB_NONE;
  bool served = false;
  // With since_ at 5000, a request stamped 4990 is refused. XCB_CURRENT_TIME is 0 and would look
  // older than any ownership, so it is let through explicitly.
  if (request.time != XCB_CURRENT_TIME && request.time < since_) {
    // Meant for whoever owned the selection before us.
  } else if (request.target == display_.Atoms().targets) {
    std::vector<xcb_atom_t> types{display_.Atoms().targets, display_.Atoms().timestamp};
    for (const Content& content : contents_) {
      types.push_back(content.type);
    }
    xcb_change_property(display_.Get(), XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(types.size()), types.data());
    answered = property;
  } else if (request.target == display_.Atoms().timestamp) {
    xcb_change_property(display_.Get(), XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_INTEGER,
                        32, 1, &since_);
    answered = property;
  } else {
    const auto content = std::find_if(contents_.begin(), contents_.end(),
                                      [&](const Content& c) { return c.type == request.target; });
    // The PID is looked up only for a type we hold and only if there is a filter, as it costs a
    // round trip to the server. An empty filter lets everyone have the content.
    if (content != contents_.end() && (!filter || filter(ClientPid(request.requestor)))) {
      xcb_change_property(display_.Get(), XCB_PROP_MODE_REPLACE, request.requestor, property, content->type,
                          8, static_cast<std::uint32_t>(content->bytes.size()), content->bytes.data());
      answered = property;
      served = true;
    }
  }
  // Sent for refusals too, or the requestor would wait for an answer that never comes. It follows
  // the property write, since the requestor reads the property on hearing this.
  Notify(display_.Get(), request, answered);
  return served;
}

void XSelectionOwner::Notify(xcb_connection_t* connection, const xcb_selection_request_event_t& request,
                             xcb_atom_t property) {
  xcb_selection_notify_event_t notify{};
  notify.response_type = XCB_SELECTION_NOTIFY;
  // Time, selection and target are echoed from the request, so the requestor can match the answer
  // to what it asked.
  notify.time = request.time;
  notify.requestor = request.requestor;
  notify.selection = request.selection;
  notify.target = request.target;
  notify.property = property;
  xcb_send_event(connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&notify));
  xcb_flush(connection);
}

Served XSelectionOwner::Serve(const Filter& filter) {
  while (owned_) {
    const auto event = display_.NextEvent(
        [this](const xcb_generic_event_t& e) {
          if (Kind(e) == XCB_SELECTION_REQUEST) {
            return reinterpret_cast<const xcb_selection_request_event_t&>(e).selection == selection_;
          }
          if (Kind(e) == XCB_SELECTION_CLEAR) {
            const auto& clear = reinterpret_cast<const xcb_selection_clear_event_t&>(e);
            // One older than our ownership is an earlier one's, already past.
            return clear.selection == selection_ && clear.time >= since_;
          }
          return false;
        },
        wake_);
    if (!event) {
      return display_.Woken() ? Served::kWoken : Served::kFailed;
    }
    if (Kind(*event) == XCB_SELECTION_CLEAR) {
      owned_ = false;
      return Served::kTaken;
    }
    // Done by the server before the caller may go: an owner that leaves
    // at once would otherwise take its answer with it, now and then.
    if (Answer(*reinterpret_cast<const xcb_selection_request_event_t*>(event.get()), filter) &&
        !display_.Sync()) {
      return Served::kFailed;
    }
  }
  return Served::kTaken;
}
