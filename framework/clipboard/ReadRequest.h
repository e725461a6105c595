#pragma once

#include <string>

// What a clipboard read asks for, beyond the text.
struct ReadRequest {
  // A type (a MIME type, the X11 target of the same name) whose content is
  // taken as it stands, before any text, where the owner lists it.
  std::string preferred;
  // Only that type: where it is not offered, or offered and then refused,
  // the read fails instead of taking the text.
  bool preferredOnly = false;
  // The X selection to read. Wayland has the clipboard alone, so any other
  // is an X selection only.
  std::string selection = "CLIPBOARD";
};
