#include "framework/toolkit/ShortcutText.h"

std::string PortableShortcutText(std::string_view shortcut) {
  std::string portable;
  // One byte spare for Cmd becoming Ctrl: "Cmd+Q" has 5 characters, "Ctrl+Q" 6.
  portable.reserve(shortcut.size() + 1);
  for (;;) {
    const std::size_t plus = shortcut.find('+');
    const std::string_view part = shortcut.substr(0, plus);
    portable += (part == "Cmd") ? std::string_view("Ctrl") : part;
    if (plus == std::string_view::npos) {
      return portable;
    }
    portable += '+';
    shortcut.remove_prefix(plus + 1);
  }
}
