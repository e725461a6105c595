#pragma once

#include <string>

// What a clipboard read asks for, beyond the text.
struct ReadRequest {
  // A text type of the caller's own (a MIME type, the X11 target of the
  // same name) whose content is UTF-8 text by its definition: taken as it
  // stands, before any other text, where the owner lists it.
  std::string textType;
  // Only that type: where it is not offered, or offered and then refused,
  // the read fails instead of taking the text.
  bool textTypeOnly = false;
  // The X selection to read. Wayland has the clipboard alone, so any other
  // is an X selection only.
  std::string selection = "CLIPBOARD";
};
