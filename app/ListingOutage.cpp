#include "ListingOutage.h"

bool ListingOutage::Undecided(Clock::time_point now) {
  if (!since_) {
    since_ = now;
  }
  return now - *since_ >= kLimit;
}
