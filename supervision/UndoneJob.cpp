#include "UndoneJob.h"

#include "SupervisionRule.h"

std::string UndoneJobLine(std::string_view watched, std::string_view target, std::optional<int> status,
                          std::string_view cause) {
  std::string line = "pair ";
  line += watched;
  line += ',';
  line += target;
  line += ": ";
  if (status) {
    line += "status " + std::to_string(*status) + ": ";
  }
  line += cause;
  return line;
}

std::optional<std::string_view> SupervisionEndCause(int status) {
  switch (status) {
    case kListingUnavailableStatus:
      return "no firing could decide for 60 s: ps ax failed or ran past its 5 s, and no held process "
             "answered instead; nothing was terminated";
    case kTerminationUnavailableStatus:
      return "the watched process was gone, but for 60 s no kill could be run: not on PATH, not "
             "started, ended otherwise than by its own answer, or past its 5 s; the target may run on";
    case kTerminationRefusedStatus:
      return "the watched process was gone, and kill refused to signal the target, which still runs";
    default:
      return std::nullopt;
  }
}
