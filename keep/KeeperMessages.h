#pragma once

#include <cstddef>
#include <string>

#include "framework/clipboard/ClipboardContents.h"

// What goes over the socket between a launcher and its keeper. The
// launcher speaks first with the hand-off (what its launch puts on the
// clipboard), then with a word, each word answered once: content is
// answered kKept once it is held whole, kGiveBack kOwned or kNotOwned;
// kNothing, or the launcher's end, is answered by none. The keeper speaks
// once unasked, as its connection to the compositor is made (kReady, or
// why not), and its end is its last word.
struct KeeperMessages {
  // The launcher's words.
  static constexpr char kContent = 'c';   // then the content: what is to come back now
  static constexpr char kGiveBack = 'g';  // give it back, and keep it
  static constexpr char kNothing = 'n';   // nothing to give back: go
  // The keeper's answers.
  static constexpr char kReady = 'r';      // its connection is up
  static constexpr char kKept = 'k';       // it holds the content last sent, whole
  static constexpr char kRefused = 'R';    // the system refused its connection a descriptor or memory
  static constexpr char kUnreached = 'u';  // the compositor could not be reached
  static constexpr char kOwned = 'o';      // it owns the clipboard now (or cleared it)
  static constexpr char kNotOwned = 'f';   // it could not

  // The most a content holds, all types together: what a launch gives
  // back.
  static constexpr std::size_t kMostBytes = std::size_t{256} << 20U;

  // The numbers the keeper finds its descriptors at: the socket, and the
  // launch's lock, which it holds until it has given back or gone.
  static constexpr int kSocketFd = 3;
  static constexpr int kLockFd = 4;

  // One word, or answer.
  static bool Send(int fd, char word);
  // The next word or answer; false at the peer's end.
  static bool Receive(int fd, char& word);
  // The hand-off: its length, then its bytes.
  static bool SendHandOff(int fd, const std::string& handOff);
  static bool ReceiveHandOff(int fd, std::string& handOff);
  // kContent and the content: the number of types, then each type's name
  // and bytes, each after its length.
  static bool SendContent(int fd, const ClipboardContents& contents);
  // The content after kContent. Where it did not come whole (the launcher
  // went while it sent, or the read broke), contents is left as it was.
  static bool ReceiveContent(int fd, ClipboardContents& contents);
};
