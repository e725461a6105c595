#include "supervision/ListingOutage.h"

bool ListingOutage::Undecided() {
  const Clock::time_point now = now_();
  if (!since_) {
    since_ = now;
  }
  return now - *since_ >= kLimit;
}
