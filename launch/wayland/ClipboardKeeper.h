#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>

#include "framework/clipboard/ClipboardContents.h"
#include "framework/system/Deadline.h"
#include "framework/system/Made.h"
#include "framework/system/UniqueFd.h"

// The launcher's side of the keeper of the user's clipboard on Wayland
// (clipboard-keep, whose rule is KeeperRule's): a program of its own,
// started before the launch takes anything, with a connection of its own
// to the compositor and the content to give back, so that the content has
// a holder from before the take until it is back, whatever ends the
// launcher. It holds the launch's lock until it has given back or gone.
class ClipboardKeeper {
 public:
  // Why a keeper is not ready: the system's refusal (of its connection's
  // descriptor or memory, or of its process, which was ended), or the
  // compositor's, and what to say of it.
  struct Unready {
    bool bySystem = false;
    std::string why;
  };

  // Starts the keeper, before the clipboard is read, so that its
  // connection is made while the launch reads; pair is the launch's pair,
  // handOff its own hand-off text, lock its lock, shared with the keeper.
  // Not made where the system gives it no process or socket, or its
  // program is not there, and why: then nothing may be taken.
  static Made<std::unique_ptr<ClipboardKeeper>, std::string> Start(const std::string& pair,
                                                                   const std::string& handOff, int lock);

  // Done once its connection is up, by the deadline. Where it is not,
  // nothing may be taken.
  Made<Done, Unready> Ready(Deadline deadline);

  ClipboardKeeper(const ClipboardKeeper&) = delete;
  ClipboardKeeper& operator=(const ClipboardKeeper&) = delete;
  ClipboardKeeper(ClipboardKeeper&&) = delete;
  ClipboardKeeper& operator=(ClipboardKeeper&&) = delete;
  // Without a word said, as the launcher's end would leave it.
  ~ClipboardKeeper() = default;

  // Once it is ready: what is to come back (the newest, copied during the
  // launch) is sent, and true once the keeper has said it holds it whole,
  // by the deadline. Where it has not (it ended, or the send failed),
  // there is no holder of that content: nothing may be taken.
  bool Hold(const ClipboardContents& kept, Deadline deadline);
  // Whether it is still there to give back: it has not ended since its
  // last answer.
  [[nodiscard]] bool Alive() const;
  // Readable once it has ended (between its answers it says nothing), so
  // that a wait can watch it.
  [[nodiscard]] int EndFd() const { return socket_.Get(); }
  // Gives the clipboard back: true once the keeper owns it (or has
  // cleared it, where nothing was there), by the deadline.
  bool GiveBack(Deadline deadline);
  // Nothing is to come back (something else was copied since, or nothing
  // was taken): it goes, and is reaped, within a second or two.
  void Dismiss();

 private:
  ClipboardKeeper(pid_t pid, UniqueFd socket) : pid_(pid), socket_(std::move(socket)) {}

  pid_t pid_;
  // Our end of the socket to the keeper: the content and the word go over
  // it, its answers (ready, then whether it owns the clipboard) come back.
  UniqueFd socket_;
};
