/*
 * Takes the clipboard on an X display and abandons an incremental transfer midway. It first
 * confirms its ownership and creates the ready file, then waits for events in one loop. The first
 * selection request makes it announce the transfer and remember the requestor, property and
 * target; the deletion of that property makes it send a single chunk and leave.
 */
#include "IncrQuitter.h"

#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Each call waits for the server's answer. The atom is created if it does not exist yet, and
// XCB_NONE comes back when there is no reply.
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : XCB_NONE;
  std::free(reply);  // NOLINT(cppcoreguidelines-no-malloc)
  return atom;
}

}  // namespace

int PlayIncrQuitter(const char* ready) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c) != 0) {
    return 2;
  }
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t window = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  const xcb_atom_t clipboard = Atom(c, "CLIPBOARD");
  const xcb_atom_t incr = Atom(c, "INCR");
  xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
  // Taking a selection has no reply of its own. Asking for the owner confirms it, and makes sure
  // the server has dealt with the claim before the ready file appears.
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr);
  const bool owning = owner != nullptr && owner->owner == window;
  std::free(owner);  // NOLINT(cppcoreguidelines-no-malloc)
  const int fd = ::open(ready, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (!owning || fd < 0) {
    return 3;
  }
  ::close(fd);

  xcb_window_t requestor = XCB_NONE;
  xcb_atom_t property = XCB_NONE;
  xcb_atom_t target = XCB_NONE;
  while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
    // The top bit only marks events another client sent, so it is masked off before comparing.
    const std::uint8_t type = event->response_type & 0x7FU;
    if (type == XCB_SELECTION_REQUEST && requestor == XCB_NONE) {
      const auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
      requestor = request->requestor;
      property = request->property;
      target = request->target;
      // Asked for before the property is set, or its deletion could go unnoticed.
      const std::uint32_t watch = XCB_EVENT_MASK_PROPERTY_CHANGE;
      xcb_change_window_attributes(c, requestor, XCB_CW_EVENT_MASK, &watch);
      // Announces 4 MiB, of which the one 64 KiB chunk below is a sixty-fourth.
      const std::uint32_t size = 4U * 1024U * 1024U;
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, incr, 32, 1, &size);
      xcb_selection_notify_event_t notify{};
      notify.response_type = XCB_SELECTION_NOTIFY;
      notify.time = request->time;
      notify.requestor = requestor;
      notify.selection = request->selection;
      notify.target = target;
      notify.property = property;
      xcb_send_event(c, 0, requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
      xcb_flush(c);
    } else if (type == XCB_PROPERTY_NOTIFY && requestor != XCB_NONE) {
      const auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event);
      // Setting the INCR property raises a notify too, as a new value; only a deletion means that
      // the requestor has read it.
      if (change->window == requestor && change->atom == property && change->state == XCB_PROPERTY_DELETE) {
        const std::string chunk(64 * 1024, 'x');
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, target, 8,
                            static_cast<std::uint32_t>(chunk.size()), chunk.data());
        xcb_flush(c);
        std::free(event);  // NOLINT(cppcoreguidelines-no-malloc)
        break;             // and gone, the transfer half done
      }
    }
    std::free(event);  // NOLINT(cppcoreguidelines-no-malloc)
  }
  xcb_disconnect(c);
  return 0;
}
