/*
 * Connects to the compositor and settles which seat and which data-control protocol a session
 * uses. One round trip gathers the registry's announcements into a Globals; ChooseSeat then binds
 * a seat, with a second round trip only where several seats must be told apart by name. The
 * session keeps the registry, the seat and the announced manager names, so that a manager can be
 * bound later, when one is wanted.
 */
#include "framework/clipboard/wayland/DataControl.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// What the registry announced that a read needs: the names to bind.
struct Globals {
  // Zero stands for not announced: Open tests both names against it, and Offers picks the protocol
  // by it.
  std::uint32_t extManager = 0;
  std::uint32_t wlrManager = 0;
  struct Seat {
    std::uint32_t name;
    std::uint32_t version;
  };
  std::vector<Seat> seats;
};

void OnGlobal(void* data, wl_registry* /*registry*/, std::uint32_t name, const char* interface,
              std::uint32_t version) {
  auto& globals = *static_cast<Globals*>(data);
  // As a string_view, == compares the characters; two plain char pointers would compare addresses.
  const std::string_view announced = interface;
  if (announced == ext_data_control_manager_v1_interface.name) {
    globals.extManager = name;
  } else if (announced == zwlr_data_control_manager_v1_interface.name) {
    globals.wlrManager = name;
  } else if (announced == wl_seat_interface.name) {
    globals.seats.push_back({name, version});
  }
}

// Empty but needed: libwayland aborts on an event whose listener entry is null.
void OnGlobalRemove(void* /*data*/, wl_registry* /*registry*/, std::uint32_t /*name*/) {}

constexpr wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

void DestroySeat(wl_seat* seat) { wl_seat_destroy(seat); }
using SeatProxy = WaylandProxy<wl_seat, &DestroySeat>;

// A seat, and the name it gives itself (from version 2 on).
struct NamedSeat {
  SeatProxy seat;
  std::string name;
};

void OnSeatCapabilities(void* /*data*/, wl_seat* /*seat*/, std::uint32_t /*capabilities*/) {}
void OnSeatName(void* data, wl_seat* /*seat*/, const char* name) {
  static_cast<NamedSeat*>(data)->name = name;
}
constexpr wl_seat_listener kSeatListener = {OnSeatCapabilities, OnSeatName};

// The seat whose clipboard is this session's: the one logind gave the
// session (XDG_SEAT) where the compositor has several, else the first.
SeatProxy ChooseSeat(WaylandDisplay& display, wl_registry* registry, const std::vector<Globals::Seat>& seats,
                     bool& failed) {
  const auto bind = [&](const Globals::Seat& seat, std::uint32_t version) {
    return SeatProxy(
        static_cast<wl_seat*>(wl_registry_bind(registry, seat.name, &wl_seat_interface, version)));
  };
  const char* wanted = std::getenv("XDG_SEAT");
  if (seats.size() == 1 || wanted == nullptr || *wanted == '\0') {
    // No name is needed here, so version 1 will do and no listener is added. front() relies on
    // Open having turned away an empty list.
    return bind(seats.front(), 1);
  }
  std::vector<std::unique_ptr<NamedSeat>> named;
  for (const Globals::Seat& seat : seats) {
    // A seat announced at version 7 is bound at 2, one at 1 stays at 1, sends no name and so
    // cannot match. Each entry has its own allocation because the listener holds its address,
    // which a growing vector would change.
    auto entry =
        std::make_unique<NamedSeat>(NamedSeat{bind(seat, std::min<std::uint32_t>(seat.version, 2)), {}});
    wl_seat_add_listener(entry->seat.get(), &kSeatListener, entry.get());
    named.push_back(std::move(entry));
  }
  if (!display.RoundTrip()) {
    failed = true;
    return nullptr;
  }
  for (auto& entry : named) {
    if (entry->name == wanted) {
      // The seats not chosen are destroyed with named on return.
      return std::move(entry->seat);
    }
  }
  return std::move(named.front()->seat);
}

}  // namespace

Made<std::unique_ptr<DataControlSession>, NotReached> DataControlSession::Open(Deadline deadline) {
  using Opened = Made<std::unique_ptr<DataControlSession>, NotReached>;
  // A compositor that is named but refuses us is this session's clipboard
  // out of reach, not an empty one.
  Made<std::unique_ptr<WaylandDisplay>, NotReached> display = WaylandDisplay::Connect(deadline);
  if (!display) {
    return Opened::Not(display.WhyNot());
  }
  // The constructor is private, out of make_unique's reach. An early return from here on destroys
  // a half-filled session, hence the destructor's null checks.
  std::unique_ptr<DataControlSession> session(new DataControlSession);
  session->display_ = std::move(*display);
  const auto broken = [&] {
    return Opened::Not(session->display_->Refused() ? NotReached::kRefused : NotReached::kFailed);
  };
  session->registry_ = wl_display_get_registry(session->display_->Get());
  Globals globals;
  wl_registry_add_listener(session->registry_, &kRegistryListener, &globals);
  if (!session->display_->RoundTrip()) {
    return broken();
  }
  if (globals.seats.empty() || (globals.extManager == 0 && globals.wlrManager == 0)) {
    return Opened::Not(NotReached::kNoRoad);
  }
  bool failed = false;
  session->seat_ = ChooseSeat(*session->display_, session->registry_, globals.seats, failed).release();
  if (failed) {
    return broken();
  }
  session->extManager_ = globals.extManager;
  session->wlrManager_ = globals.wlrManager;
  return session;
}

DataControlSession::~DataControlSession() {
  // This body runs before display_ is destroyed, so the proxies go while their connection is still
  // there.
  if (seat_ != nullptr) {
    wl_seat_destroy(seat_);
  }
  if (registry_ != nullptr) {
    wl_registry_destroy(registry_);
  }
}
