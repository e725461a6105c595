/*
 * Runs a Wayland display on its own thread that offers seats and a data-control manager, and
 * answers each device request with whatever its seat's selection prescribes. Binding a seat ties
 * the resource to its Seat, and binding the manager ties it to the shared State; GetDevice joins
 * the two into an Offer, from which Receive later picks the bytes to send. The handlers run on the
 * loop thread while the test reads results from another, so the receive count is atomic and the
 * seat name and held descriptors sit behind a mutex.
 */
#include "tests/support/DataControlCompositor.h"

#include <sys/stat.h>
#include <unistd.h>
#include <wayland-server.h>

#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "ext-data-control-v1-server-protocol.h"

struct DataControlCompositor::State {
  // Points at the compositor's own counter, so Receives() can read it without the mutex.
  std::atomic<int>* receives;
  std::mutex mutex;
  std::string deviceSeat;
  std::vector<int> heldFds;  // of offers whose data never comes
};

namespace {

using State = DataControlCompositor::State;
using Seat = DataControlCompositor::Seat;
using Selection = DataControlCompositor::Selection;

void DestroyResource(wl_client* /*client*/, wl_resource* resource) { wl_resource_destroy(resource); }

// The seat: no pointer, keyboard or touch to hand out; the reader asks for
// none.
void NoDevice(wl_client* /*client*/, wl_resource* /*seat*/, std::uint32_t /*id*/) {}
const struct wl_seat_interface kSeat = {NoDevice, NoDevice, NoDevice, DestroyResource};

// One offer, and what it is to send.
struct Offer {
  State* state;
  const Seat* seat;
};

// The handler owns fd: it must close it or keep it, and the reader sees the end of the data only
// once the write end is closed.
void Receive(wl_client* /*client*/, wl_resource* resource, const char* type, std::int32_t fd) {
  const auto* offer = static_cast<Offer*>(wl_resource_get_user_data(resource));
  // Counted before the selection is looked at, so a receive that is never answered counts too.
  ++*offer->state->receives;
  if (offer->seat->selection == Selection::kNeverSent) {
    const std::lock_guard<std::mutex> lock(offer->state->mutex);
    // Kept open on purpose: closing it would give the reader an empty text at once instead of a
    // wait.
    offer->state->heldFds.push_back(fd);
    return;
  }
  // The seat's text answers any type not listed in more. With more holding text/html, a receive
  // for text/html gets that entry's content and one for the seat's own type gets text; of
  // duplicate entries the last wins.
  const std::string* content = &offer->seat->text;
  for (const auto& [more, moreContent] : offer->seat->more) {
    if (more == type) {
      content = &moreContent;
    }
  }
  const std::string& text = *content;
  (void)!::write(fd, text.data(), text.size());
  ::close(fd);
}
const struct ext_data_control_offer_v1_interface kOffer = {Receive, DestroyResource};

void SetSelection(wl_client* /*client*/, wl_resource* /*device*/, wl_resource* /*source*/) {}
// SetSelection stands in both for the clipboard and for the primary selection, and ignores either.
const struct ext_data_control_device_v1_interface kDevice = {SetSelection, DestroyResource, SetSelection};

void SourceOffer(wl_client* /*client*/, wl_resource* /*source*/, const char* /*type*/) {}
const struct ext_data_control_source_v1_interface kSource = {SourceOffer, DestroyResource};

void CreateSource(wl_client* client, wl_resource* manager, std::uint32_t id) {
  wl_resource* source =
      wl_resource_create(client, &ext_data_control_source_v1_interface, wl_resource_get_version(manager), id);
  wl_resource_set_implementation(source, &kSource, nullptr, nullptr);
}

void GetDevice(wl_client* client, wl_resource* manager, std::uint32_t id, wl_resource* seatResource) {
  auto* state = static_cast<State*>(wl_resource_get_user_data(manager));
  const auto* seat = static_cast<const Seat*>(wl_resource_get_user_data(seatResource));
  const int version = wl_resource_get_version(manager);
  wl_resource* device = wl_resource_create(client, &ext_data_control_device_v1_interface, version, id);
  wl_resource_set_implementation(device, &kDevice, nullptr, nullptr);
  {
    const std::lock_guard<std::mutex> lock(state->mutex);
    // Overwritten by each request, so with several devices the last one asked for is reported.
    state->deviceSeat = seat->name;
  }
  switch (seat->selection) {
    case Selection::kNull:
      ext_data_control_device_v1_send_selection(device, nullptr);
      break;
    case Selection::kNoEvent:
      break;
    case Selection::kFinished:
      ext_data_control_device_v1_send_finished(device);
      break;
    case Selection::kText:
    case Selection::kNeverSent: {
      // ID 0 makes libwayland allocate one from the server's range, as the client has not named
      // this object.
      wl_resource* offer = wl_resource_create(client, &ext_data_control_offer_v1_interface, version, 0);
      // The Offer is freed by the resource's destructor, which runs on a client's destroy request
      // and on disconnection alike.
      wl_resource_set_implementation(offer, &kOffer, new Offer{state, seat}, [](wl_resource* r) {
        delete static_cast<Offer*>(wl_resource_get_user_data(r));
      });
      // The protocol's order: the offer is introduced, then its types are listed, and only then
      // does the selection name it.
      ext_data_control_device_v1_send_data_offer(device, offer);
      ext_data_control_offer_v1_send_offer(offer, seat->type.c_str());
      for (const auto& more : seat->more) {
        ext_data_control_offer_v1_send_offer(offer, more.first.c_str());
      }
      ext_data_control_device_v1_send_selection(device, offer);
      break;
    }
  }
}
const struct ext_data_control_manager_v1_interface kManager = {CreateSource, GetDevice, DestroyResource};

void BindSeat(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
  const auto* seat = static_cast<const Seat*>(data);
  wl_resource* resource = wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
  wl_resource_set_implementation(resource, &kSeat, const_cast<Seat*>(seat), nullptr);  // NOLINT
  wl_seat_send_capabilities(resource, 0);
  // A client that bound version 1 does not know the name event.
  if (version >= WL_SEAT_NAME_SINCE_VERSION) {
    wl_seat_send_name(resource, seat->name.c_str());
  }
}

void BindManager(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
  wl_resource* resource =
      wl_resource_create(client, &ext_data_control_manager_v1_interface, static_cast<int>(version), id);
  wl_resource_set_implementation(resource, &kManager, data, nullptr);
}

}  // namespace

DataControlCompositor::DataControlCompositor(std::vector<Seat> seats)
    : seats_(std::move(seats)), state_(std::make_unique<State>()) {
  state_->receives = &receives_;
  ::chmod(runtime_.Path().c_str(), 0700);
  // Must precede the socket, which libwayland creates in XDG_RUNTIME_DIR.
  runtimeDir_.emplace("XDG_RUNTIME_DIR", runtime_.Path().string());
  display_ = wl_display_create();
  if (display_ == nullptr || wl_display_add_socket(display_, "wayland-test") != 0) {
    throw std::runtime_error("cannot make the test compositor's socket");
  }
  for (const Seat& seat : seats_) {
    // The global keeps a pointer to the element, so seats_ must not change from here on.
    wl_global_create(display_, &wl_seat_interface, 2, const_cast<Seat*>(&seat), BindSeat);  // NOLINT
  }
  wl_global_create(display_, &ext_data_control_manager_v1_interface, 1, state_.get(), BindManager);
  waylandDisplay_.emplace("WAYLAND_DISPLAY", "wayland-test");
  // Started last, so the loop finds every global in place.
  thread_ = std::thread([display = display_] { wl_display_run(display); });
}

DataControlCompositor::~DataControlCompositor() {
  // Wakes the loop from this thread: the display's own way to be ended.
  wl_display_terminate(display_);
  thread_.join();
  // Clients go before the display, so that their resources, and the Offers these own, are
  // released.
  wl_display_destroy_clients(display_);
  wl_display_destroy(display_);
  // No lock needed: the loop thread has been joined.
  for (const int fd : state_->heldFds) {
    ::close(fd);
  }
}

std::string DataControlCompositor::DeviceSeat() const {
  const std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->deviceSeat;
}
