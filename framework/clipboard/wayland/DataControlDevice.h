#pragma once

#include <wayland-client.h>

#include <algorithm>
#include <string>
#include <vector>

// The data-control device of one seat, on one binding, with what the
// compositor announces through it: each offer and its types, which offer
// is the selection now, and whether the device has been finished (its
// manager or seat went away). Every proxy goes with the object.
template <class R>
class DataControlDevice {
 public:
  struct Offered {
    typename R::Offer* offer;
    std::vector<std::string> types;

    [[nodiscard]] bool Offers(const std::string& type) const {
      return !type.empty() && std::find(types.begin(), types.end(), type) != types.end();
    }
  };

  DataControlDevice(typename R::Manager* manager, wl_seat* seat) : device_(R::GetDevice(manager, seat)) {
    R::Listen(device_, &kDeviceListener, this);
  }
  DataControlDevice(const DataControlDevice&) = delete;
  DataControlDevice& operator=(const DataControlDevice&) = delete;
  DataControlDevice(DataControlDevice&&) = delete;
  DataControlDevice& operator=(DataControlDevice&&) = delete;
  ~DataControlDevice() {
    for (const Offered& offered : offers_) {
      R::Destroy(offered.offer);
    }
    R::Destroy(device_);
  }

  [[nodiscard]] typename R::Device* Get() const { return device_; }
  // The selection's offer and its types; null while nothing is selected
  // (or the compositor has not said yet).
  [[nodiscard]] const Offered* Selection() const { return Find(selection_); }
  // Changes whenever the compositor announces another selection.
  [[nodiscard]] const typename R::Offer* SelectionId() const { return selection_; }
  [[nodiscard]] bool Finished() const { return finished_; }

 private:
  const Offered* Find(const typename R::Offer* offer) const {
    const auto found =
        std::find_if(offers_.begin(), offers_.end(), [&](const Offered& o) { return o.offer == offer; });
    return offer == nullptr || found == offers_.end() ? nullptr : &*found;
  }

  static void OnDataOffer(void* data, typename R::Device* /*device*/, typename R::Offer* offer) {
    static_cast<DataControlDevice*>(data)->offers_.push_back({offer, {}});
    R::Listen(offer, &kOfferListener, data);
  }
  static void OnSelection(void* data, typename R::Device* /*device*/, typename R::Offer* offer) {
    static_cast<DataControlDevice*>(data)->selection_ = offer;
  }
  static void OnFinished(void* data, typename R::Device* /*device*/) {
    static_cast<DataControlDevice*>(data)->finished_ = true;
  }
  // The primary selection is not the clipboard.
  static void OnPrimarySelection(void* /*data*/, typename R::Device* /*device*/,
                                 typename R::Offer* /*offer*/) {}
  static void OnOffer(void* data, typename R::Offer* offer, const char* type) {
    auto& self = *static_cast<DataControlDevice*>(data);
    for (Offered& offered : self.offers_) {
      if (offered.offer == offer) {
        offered.types.emplace_back(type);
      }
    }
  }

  static constexpr
      typename R::DeviceListener kDeviceListener = {OnDataOffer, OnSelection, OnFinished, OnPrimarySelection};
  static constexpr typename R::OfferListener kOfferListener = {OnOffer};

  typename R::Device* device_;
  // Kept until the device goes: the compositor may still name an offer
  // that is no longer the selection.
  std::vector<Offered> offers_;
  typename R::Offer* selection_ = nullptr;
  bool finished_ = false;
};
