#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

struct wl_display;

// The smallest Wayland compositor that serves a clipboard through the
// standard data-control protocol (ext-data-control-v1), which no compositor
// the tests can start offers yet: seats and a data-control manager, no
// outputs, no surfaces. It runs on a thread of its own, and is this
// process's WAYLAND_DISPLAY (in a runtime folder of its own) for as long as
// it lives.
class DataControlCompositor {
 public:
  // What a seat's data-control device is told of the selection.
  enum class Selection {
    kText,       // an offer of text, sent in full on receive
    kNull,       // a selection event with no offer
    kNoEvent,    // no selection event at all, as KWin while nothing is copied
    kNeverSent,  // an offer of text whose data never comes
    kFinished,   // the device finished at once, as when its seat goes away
  };
  struct Seat {
    std::string name;
    Selection selection;
    std::string text;
    std::string type = "text/plain;charset=utf-8";
    // Further types the same offer has, with their contents.
    std::vector<std::pair<std::string, std::string>> more = {};
  };

  explicit DataControlCompositor(std::vector<Seat> seats);
  DataControlCompositor(const DataControlCompositor&) = delete;
  DataControlCompositor& operator=(const DataControlCompositor&) = delete;
  DataControlCompositor(DataControlCompositor&&) = delete;
  DataControlCompositor& operator=(DataControlCompositor&&) = delete;
  ~DataControlCompositor();

  // How many receives the offers got, over all seats.
  [[nodiscard]] int Receives() const { return receives_.load(); }
  // The seat whose device the last client asked for, by name.
  [[nodiscard]] std::string DeviceSeat() const;

  struct State;

 private:
  TempDir runtime_;
  std::vector<Seat> seats_;
  std::atomic<int> receives_{0};
  std::unique_ptr<State> state_;
  wl_display* display_ = nullptr;
  std::thread thread_;
  std::optional<ScopedEnv> runtimeDir_;
  std::optional<ScopedEnv> waylandDisplay_;
};
