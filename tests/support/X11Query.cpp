/*
 * Answers questions about windows and selections by asking the X server afresh each time, so
 * nothing is kept between calls. The window queries run a command-line tool and pick words and
 * numbers out of its text, where a missing label yields 0 or an empty word. The selection query
 * speaks to the server directly, over a short-lived connection of its own.
 */
#include "tests/support/X11Query.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "tests/support/ChildProcess.h"

namespace {

// stoi skips the blanks after the label, keeps a sign and stops at the first other character. A
// missing label gives 0, the same as a real 0.
int NumberAfter(const std::string& text, const std::string& label) {
  const std::size_t at = text.find(label);
  return at == std::string::npos ? 0 : std::stoi(text.substr(at + label.size()));
}

// An empty label matches at position 0, so the first word of the text comes back; FocusedWindow
// and ClientList trim their ids that way.
std::string WordAfter(const std::string& text, const std::string& label) {
  const std::size_t at = text.find(label);
  if (at == std::string::npos) {
    return {};
  }
  std::istringstream rest(text.substr(at + label.size()));
  std::string word;
  rest >> word;
  return word;
}

// Base 0 lets the prefix choose: "0x1a" gives 26, and so does "26".
WindowId IdOf(const std::string& word) { return word.empty() ? 0 : std::stoul(word, nullptr, 0); }

}  // namespace

// The far edges are exclusive: a window 100 wide at x = -100 ends at 0 and is off, while at -99
// one column shows.
bool WhollyOffScreen(const WindowGeometry& g) {
  return g.x + g.width <= 0 || g.y + g.height <= 0 || g.x >= kScreenWidth || g.y >= kScreenHeight;
}

std::optional<WindowGeometry> QueryWindow(const std::vector<std::string>& select) {
  std::vector<std::string> argv{"xwininfo"};
  argv.insert(argv.end(), select.begin(), select.end());
  int status = 0;
  const std::string info = RunCommand(argv, &status);
  if (status != 0) {
    return std::nullopt;
  }
  return WindowGeometry{IdOf(WordAfter(info, "Window id:")),
                        NumberAfter(info, "Absolute upper-left X:"),
                        NumberAfter(info, "Absolute upper-left Y:"),
                        NumberAfter(info, "Width:"),
                        NumberAfter(info, "Height:"),
                        WordAfter(info, "Map State:") == "IsViewable"};
}

WindowId FocusedWindow() {
  int status = 0;
  const std::string out = RunCommand({"xdotool", "getwindowfocus"}, &status);
  return status == 0 ? IdOf(WordAfter(out, "")) : 0;
}

std::vector<WindowId> ClientList() {
  const std::string out = RunCommand({"xprop", "-root", "_NET_CLIENT_LIST"});
  std::vector<WindowId> windows;
  const std::size_t hash = out.find('#');
  if (hash == std::string::npos) {
    return windows;
  }
  std::istringstream ids(out.substr(hash + 1));
  for (std::string id; std::getline(ids, id, ',');) {
    windows.push_back(IdOf(WordAfter(id, "")));
  }
  return windows;
}

std::vector<WindowId> WindowsOfPid(pid_t pid) {
  std::istringstream out(RunCommand({"xdotool", "search", "--pid", std::to_string(pid)}));
  std::vector<WindowId> windows;
  for (std::string id; out >> id;) {
    windows.push_back(IdOf(id));
  }
  return windows;
}

// Climbs one parent at a time: a client 0x40 in a frame 0x20 under the root gives 0x20. A failed
// query ends the climb at the last id reached.
WindowId TopLevelOf(WindowId window) {
  for (;;) {
    int status = 0;
    const std::string info = RunCommand({"xwininfo", "-children", "-id", Hex(window)}, &status);
    const WindowId root = IdOf(WordAfter(info, "Root window id:"));
    const WindowId parent = IdOf(WordAfter(info, "Parent window id:"));
    if (status != 0 || parent == 0 || parent == root) {
      return window;
    }
    window = parent;
  }
}

std::string Hex(WindowId window) {
  std::ostringstream hex;
  hex << "0x" << std::hex << window;
  return hex.str();
}

bool ClipboardHasOwner() { return SelectionHasOwner("CLIPBOARD"); }

bool SelectionHasOwner(const std::string& selection) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  bool owned = false;
  if (xcb_connection_has_error(c) == 0) {
    // A name the server does not know yet gets a new atom, which has no owner, so the answer is
    // false.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(selection.size()), selection.data()), nullptr);
    if (atom != nullptr) {
      xcb_get_selection_owner_reply_t* owner =
          xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
      owned = owner != nullptr && owner->owner != XCB_NONE;
      std::free(owner);  // NOLINT(cppcoreguidelines-no-malloc)
    }
    std::free(atom);  // NOLINT(cppcoreguidelines-no-malloc)
  }
  // xcb_connect returns an object even when it fails, and that one has to be released too.
  xcb_disconnect(c);
  return owned;
}
