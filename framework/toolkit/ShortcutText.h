#pragma once

#include <string>
#include <string_view>

// Turns a shortcut text such as "Cmd+Q" into the toolkit's portable form.
// "Cmd" is the platform's command key: the toolkit's "Ctrl", which is Ctrl
// on Linux and Windows and the command key on macOS. Other parts pass on.
[[nodiscard]] std::string PortableShortcutText(std::string_view shortcut);
