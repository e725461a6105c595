#pragma once

#include <optional>
#include <string>

// The clipboard as the toolkit reads it: the way left where no reader of
// ours serves the system (macOS, Windows, the offscreen platform, a build
// without the display readers). The toolkit says nothing of a failure: one
// reads as the empty text.
class ToolkitClipboard {
 public:
  // Raises NilObjectException where there is no application to read it.
  static void RequireApplication();
  // The content of this type, as it stands, where the clipboard offers it.
  static std::optional<std::string> Content(const std::string& type);
  // The clipboard's text as UTF-8, the empty text when it holds none.
  static std::string Text();
};
