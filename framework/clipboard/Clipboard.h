#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "framework/clipboard/ReadRequest.h"

// The system clipboard, read only.
class Clipboard {
 public:
  // Long enough for any owner that is there to answer, a large text's whole
  // transfer included; short enough that one that never does costs the
  // watchdog no more than that. One deadline for the whole read.
  static constexpr std::chrono::milliseconds kReadBound{2000};
  // A hand-off is some twenty bytes. Room enough for any text a launcher
  // means, and not so much that a log file copied before a launch whose own
  // copy failed can swell the watchdog: past it, the read fails.
  static constexpr std::size_t kReadCap = std::size_t{8} * 1024 * 1024;

  // The clipboard's text as UTF-8: the empty text when it holds none, and
  // nothing when it could not be read (the display named cannot be reached,
  // it or the owner did not answer within two seconds, the transfer broke,
  // the text runs past 8 MiB, or the session serves its clipboard to the
  // focused client only). Reading leaves the clipboard as it was, and asks
  // its owner for as little as it can: one conversion where the owner
  // offers UTF-8.
  [[nodiscard]] std::optional<std::string> Text() const;

  // From here on the display systems' libraries write nothing to stderr
  // of their own, whichever connection of the process they speak of: for
  // a program that prints nothing, before the toolkit connects.
  static void KeepLibrariesQuiet();

  // From here on Text gives the content of this text type (a MIME type,
  // the X11 target of the same name, whose content is UTF-8 text by its
  // definition, as the hand-off's is) as it stands, where the clipboard
  // offers it, before any other text; asking which types there are uses
  // up no owner that serves one paste. Where the toolkit alone reads the
  // clipboard, its content of the type.
  void PreferTextType(std::string type) { request_.textType = std::move(type); }
  // From here on Text gives the content of this text type alone, from this
  // selection (an X selection's name; "CLIPBOARD" is the clipboard on
  // every system): a selection that does not offer it is a failed read,
  // never its other text.
  void RequireTextType(std::string type, std::string selection) {
    request_.textType = std::move(type);
    request_.textTypeOnly = true;
    request_.selection = std::move(selection);
  }

 private:
  ReadRequest request_;
};
