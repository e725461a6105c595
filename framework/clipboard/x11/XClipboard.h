#pragma once

#include <cstddef>
#include <string>

#include "framework/clipboard/ClipboardRead.h"
#include "framework/clipboard/ReadRequest.h"
#include "framework/system/Deadline.h"

// A selection (CLIPBOARD, unless asked otherwise) of the X server that DISPLAY names, read over a
// connection of our own. The toolkit's own read waits for an owner that
// does not answer for as long as it likes and then gives the empty text,
// so that a failure looks like an empty clipboard; this one keeps the two
// apart and gives up at a deadline.
class XClipboard {
 public:
  // The content of the preferred type, as it stands, where the owner's
  // TARGETS lists it; else (unless the preferred type alone is asked for)
  // the text: UTF8_STRING where the owner has it (one request), else STRING
  // read as Latin-1; the empty text when there is no owner or it offers
  // neither. Failed when the server or the owner does not answer by the
  // deadline, the server cannot be reached, the transfer breaks, the
  // content is larger than maxBytes, or the preferred type is listed and
  // then refused (the owner changed meanwhile, or lied). Asked for alone,
  // it fails where there is no owner or the owner does not list it. No
  // road when DISPLAY is not set.
  static ClipboardRead Read(Deadline deadline, std::size_t maxBytes, const ReadRequest& request = {});
};
