#include "framework/system/PlainProcessId.h"

namespace {

// One below Linux's PID_MAX_LIMIT, which caps pid_max: the kernel hands out
// IDs below the limit, never the limit itself. The other systems stay well
// below it.
constexpr pid_t kLargestProcessId = 4 * 1024 * 1024 - 1;

}  // namespace

pid_t PlainProcessId(std::string_view text) {
  if (text.empty() || text.front() == '0') {
    return 0;
  }
  pid_t id = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return 0;
    }
    id = id * 10 + (c - '0');
    if (id > kLargestProcessId) {
      return 0;
    }
  }
  return id;
}
