#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

// A real clipboard manager on the current DISPLAY, as a desktop login runs
// one: on a session bus, with a home, of its own. It is proven at work
// before it is handed out: a probe text copied by an owner that stays, the
// owner ended, and the manager then lists the probe in its history (copyq)
// or serves it itself, having taken the clipboard over (diodon).
class ClipboardManager {
 public:
  enum class Kind {
    kCopyq,   // keeps a history; leaves the clipboard alone
    kDiodon,  // takes the clipboard over with its last item when its owner goes
  };

  // Throws, saying why, where the manager cannot be had or is not at work.
  explicit ClipboardManager(Kind kind);

  [[nodiscard]] const std::string& Probe() const { return probe_; }
  // Whether the manager keeps this text: in its history, or on the
  // clipboard it holds.
  [[nodiscard]] bool Keeps(const std::string& text) const;
  [[nodiscard]] std::string Log() const;

 private:
  [[nodiscard]] std::vector<std::string> Env() const;
  [[nodiscard]] std::vector<std::string> History() const;

  Kind kind_;
  TempDir home_;
  std::string probe_;
  std::unique_ptr<ChildProcess> manager_;
};
