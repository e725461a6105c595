#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Deadline.h"

// The clipboard of a Wayland session owned through data-control: a source
// that offers these contents alone (MIME type and bytes) as the selection
// of the session's seat. Wayland does not say who receives.
class WaylandSelectionSource {
 public:
  using Contents = std::vector<std::pair<std::string, std::string>>;
  enum class Outcome {
    kServed,   // one content was sent, to the first receive
    kTaken,    // another owner took the selection first
    kFailed,   // the compositor did not answer, or the deadline passed
    kNoRoute,  // no Wayland session, or no data-control
  };

  // Owns the selection with contents; runs owned() once the compositor has
  // made it the selection, then serves until once content has been sent
  // (with once) or the selection is taken, within the deadline.
  static Outcome Serve(Deadline deadline, const Contents& contents, const std::function<void()>& owned,
                       bool once);
};
