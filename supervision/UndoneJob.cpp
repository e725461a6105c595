#include "supervision/UndoneJob.h"

#include <chrono>
#include <cstddef>
#include <string>

#include "framework/system/ExitStatus.h"
#include "process/ListingLookup.h"
#include "process/Termination.h"
#include "supervision/ListingOutage.h"
#include "supervision/SupervisionRule.h"

namespace {

// Of a PID text, this much is shown: a hand-off may hold megabytes, and a
// line cut by the log's reader (BusyBox's syslogd keeps some 1,000
// characters) must not lose its point. Escaped at four bytes a byte at the
// most, two such texts and the longest cause stay under 1 KB.
constexpr std::size_t kShownBytes = 64;

// A bound as the line says it: "60 s".
std::string Seconds(std::chrono::milliseconds bound) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(bound).count()) + " s";
}

void AppendShown(std::string& line, std::string_view pidText) {
  if (pidText.size() <= kShownBytes) {
    line += pidText;
    return;
  }
  line += pidText.substr(0, kShownBytes);
  line += "...(" + std::to_string(pidText.size()) + " bytes)";
}

}  // namespace

std::string UndoneJobLine(std::string_view watched, std::string_view target, std::optional<int> status,
                          std::string_view cause) {
  std::string line;
  if (status) {
    line += "status " + std::to_string(*status) + ": ";
  }
  line += cause;
  line += "; pair ";
  AppendShown(line, watched);
  line += ',';
  AppendShown(line, target);
  return line;
}

std::optional<std::string> SupervisionEndCause(int status) {
  const std::string limit = Seconds(ListingOutage::kLimit);
  switch (status) {
    case ExitStatus::kUnavailable:
      return "no firing could decide for " + limit + ": ps ax failed or ran past its " +
             Seconds(kListingTimeLimit) + ", and no held process answered instead; nothing was terminated";
    case ExitStatus::kOsError:
      return "the watched process was gone, but for " + limit +
             " no kill could be run: not on PATH, not started, ended otherwise than by its own answer, or "
             "past its " +
             Seconds(kTerminationTimeLimit) + "; the target may run on";
    case ExitStatus::kNoPermission:
      return "the watched process was gone, and kill refused to signal the target, which still runs";
    default:
      return std::nullopt;
  }
}
