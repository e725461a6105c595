/*
 * Plays a selection owner in a process of its own, with refusals and delays chosen by a plan.
 * XOwnerArgv writes the plan and the contents to files and names them on a command line;
 * PlayXOwner reads them back, takes the selection, creates the ready file and then answers events
 * until it loses the selection, the connection ends or the plan makes it quit. Plain contents go
 * out in one property, while INCR ones advance by one chunk each time the requestor deletes the
 * property.
 */
#include "tests/support/XOwner.h"

#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "framework/clipboard/x11/XDisplay.h"
#include "framework/clipboard/x11/XSelectionOwner.h"
#include "tests/support/TempDir.h"

namespace {

constexpr const char* kRoleFlag = "--play-test-process";

template <class T>
using Allocated = XDisplay::Allocated<T>;

// Creates the atom if the name is new; gives XCB_NONE when no reply came.
xcb_atom_t Atom(xcb_connection_t* c, const std::string& name) {
  const Allocated<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
  return reply ? reply->atom : XCB_NONE;
}

void Notify(xcb_connection_t* c, const xcb_selection_request_event_t& request, xcb_atom_t property) {
  XSelectionOwner::Notify(c, request, property);
}

// The one INCR transfer under way.
struct Transfer {
  xcb_window_t requestor = XCB_NONE;
  xcb_atom_t property = XCB_NONE;
  xcb_atom_t type = XCB_NONE;
  // Points into plan.served, which must not change once requests are being answered.
  const std::string* content = nullptr;
  unsigned long long sent = 0;
  int chunks = 0;
  bool ended = false;
};

}  // namespace

// The plan is a list of blank-separated words, so a type name or a path in it must hold no blanks.
// Each key written here needs its branch in PlayXOwner.
std::vector<std::string> XOwnerArgv(const XOwnerPlan& plan, const std::filesystem::path& dir,
                                    const std::filesystem::path& ready) {
  std::ostringstream text;
  text << "incr " << plan.incr << "\nchunk " << plan.chunk << "\ninterval " << plan.intervalMs << "\ntotal "
       << plan.total << "\nendless " << plan.endless << "\nquit " << plan.quitAfterChunks << "\n";
  for (std::size_t i = 0; i < plan.served.size(); ++i) {
    const auto content = dir / ("served-" + std::to_string(i));
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // argv that leads to it is returned.
    std::ofstream(content, std::ios::binary) << plan.served[i].second;
    text << "serve " << plan.served[i].first << " " << content.string() << "\n";
  }
  for (const std::string& type : plan.refused) {
    text << "refuse " << type << "\n";
  }
  for (const std::string& type : plan.hollow) {
    text << "hollow " << type << "\n";
  }
  text << "selection " << plan.selection << "\n";
  const auto planFile = dir / "owner-plan";
  std::ofstream(planFile) << text.str();
  return {std::filesystem::read_symlink("/proc/self/exe").string(), kRoleFlag, "x-owner", planFile.string(),
          ready.string()};
}

int PlayXOwner(const char* planFile, const char* ready) {
  XOwnerPlan plan;
  std::vector<std::string> names;
  std::vector<std::string> refusedNames;
  std::vector<std::string> hollowNames;
  std::ifstream in(planFile);
  for (std::string key; in >> key;) {
    if (key == "serve") {
      std::string type;
      std::string path;
      in >> type >> path;
      names.push_back(type);
      plan.served.emplace_back(type, ReadFile(path));
    } else if (key == "refuse") {
      refusedNames.emplace_back();
      in >> refusedNames.back();
    } else if (key == "hollow") {
      hollowNames.emplace_back();
      in >> hollowNames.back();
    } else if (key == "selection") {
      in >> plan.selection;
    } else if (key == "incr") {
      in >> plan.incr;
    } else if (key == "chunk") {
      in >> plan.chunk;
    } else if (key == "interval") {
      in >> plan.intervalMs;
    } else if (key == "total") {
      in >> plan.total;
    } else if (key == "endless") {
      in >> plan.endless;
    } else if (key == "quit") {
      in >> plan.quitAfterChunks;
    }
  }

  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c) != 0) {
    return 2;
  }
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t window = xcb_generate_id(c);
  // Never mapped: the window exists only to hold the selection.
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  const xcb_atom_t clipboard = Atom(c, plan.selection);
  const xcb_atom_t targets = Atom(c, "TARGETS");
  const xcb_atom_t incr = Atom(c, "INCR");
  // Kept in the order of plan.served, since the position found here later picks the content there.
  std::vector<xcb_atom_t> types;
  for (const std::string& name : names) {
    types.push_back(Atom(c, name));
  }
  std::vector<xcb_atom_t> refused;
  for (const std::string& name : refusedNames) {
    refused.push_back(Atom(c, name));
  }
  std::vector<xcb_atom_t> hollow;
  for (const std::string& name : hollowNames) {
    hollow.push_back(Atom(c, name));
  }
  xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
  // Reading the owner back waits for the server, so the ready file cannot appear before the
  // selection is held.
  const Allocated<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr));
  if (!owner || owner->owner != window) {
    return 3;
  }
  // The file stays empty; its existence is the signal.
  const int fd = ::open(ready, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    return 4;
  }
  ::close(fd);

  Transfer transfer;
  // Fills a chunk by wrapping around the content. With content "abc", chunk 4 and total 10 it
  // sends "abca", "bcab", "ca" and then an empty chunk, which is the end mark.
  const auto sendChunk = [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(plan.intervalMs));
    const unsigned long long wanted = plan.total != 0 ? plan.total : transfer.content->size();
    std::string chunk;
    while (chunk.size() < plan.chunk && (plan.endless || transfer.sent + chunk.size() < wanted)) {
      const std::size_t at = (transfer.sent + chunk.size()) % transfer.content->size();
      std::size_t take = std::min(plan.chunk - chunk.size(), transfer.content->size() - at);
      if (!plan.endless) {
        take = static_cast<std::size_t>(
            std::min<unsigned long long>(take, wanted - transfer.sent - chunk.size()));
      }
      chunk.append(*transfer.content, at, take);
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, transfer.requestor, transfer.property, transfer.type, 8,
                        static_cast<std::uint32_t>(chunk.size()), chunk.data());
    // Waiting for events does not flush, so a chunk left in the buffer could keep both sides
    // waiting.
    xcb_flush(c);
    transfer.sent += chunk.size();
    transfer.ended = chunk.empty();
    ++transfer.chunks;
  };

  // Null means the connection is gone, which ends the loop with status 0 too.
  while (Allocated<xcb_generic_event_t> event{xcb_wait_for_event(c)}) {
    // Drops the bit that marks events sent by a client. Errors arrive here as kind 0, as when a
    // requestor's window has gone, and match no branch.
    const std::uint8_t kind = event->response_type & 0x7FU;
    if (kind == XCB_SELECTION_CLEAR) {
      break;  // somebody else took the clipboard
    }
    if (kind == XCB_SELECTION_REQUEST) {
      const auto& request = *reinterpret_cast<const xcb_selection_request_event_t*>(event.get());
      const auto served = std::find(types.begin(), types.end(), request.target);
      if (request.target == targets) {
        std::vector<xcb_atom_t> offered{targets};
        offered.insert(offered.end(), types.begin(), types.end());
        offered.insert(offered.end(), refused.begin(), refused.end());
        offered.insert(offered.end(), hollow.begin(), hollow.end());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(offered.size()), offered.data());
        Notify(c, request, request.property);
      } else if (std::find(hollow.begin(), hollow.end(), request.target) != hollow.end()) {
        Notify(c, request, request.property);
      } else if (served == types.end() || request.property == XCB_NONE) {
        // A refused type ends up here because it is in neither types nor hollow, just like a
        // target that was not offered.
        Notify(c, request, XCB_NONE);
      } else if (!plan.incr) {
        const std::string& content = plan.served[static_cast<std::size_t>(served - types.begin())].second;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property, request.target, 8,
                            static_cast<std::uint32_t>(content.size()), content.data());
        Notify(c, request, request.property);
      } else {
        // Replaces a transfer still under way, which gets no further chunks.
        transfer = Transfer{request.requestor, request.property, request.target,
                            &plan.served[static_cast<std::size_t>(served - types.begin())].second};
        // The mask is this client's own and leaves the requestor's alone. It has to be set before
        // Notify, or the first delete, which asks for the first chunk, could be missed.
        const std::uint32_t watch = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, transfer.requestor, XCB_CW_EVENT_MASK, &watch);
        // The announced size is capped at what 32 bits hold; an endless transfer still announces a
        // finite one.
        const auto size = static_cast<std::uint32_t>(std::min<unsigned long long>(
            plan.total != 0 ? plan.total : transfer.content->size(), UINT32_MAX));
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, transfer.requestor, transfer.property, incr, 32, 1,
                            &size);
        Notify(c, request, request.property);
      }
    } else if (kind == XCB_PROPERTY_NOTIFY && transfer.requestor != XCB_NONE && !transfer.ended) {
      const auto& change = *reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
      // Writing a chunk raises this event too, with the new-value state; only a delete says that
      // the requestor took what was there.
      if (change.window == transfer.requestor && change.atom == transfer.property &&
          change.state == XCB_PROPERTY_DELETE) {
        sendChunk();
        // With quit 2 and a content of three chunks, the requestor gets two and no end mark.
        if (plan.quitAfterChunks != 0 && transfer.chunks >= plan.quitAfterChunks) {
          break;  // and gone, the transfer half done
        }
      }
    }
  }
  xcb_disconnect(c);
  return 0;
}
