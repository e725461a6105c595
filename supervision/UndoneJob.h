#pragma once

#include <optional>
#include <string>
#include <string_view>

// What the system log says of a job left undone: the one line pollwatch or
// its guard leaves there, since neither prints anything and nobody may be
// left to read their status (a pollwatch started by pollwatch-launch has
// outlived its launcher by then).

// "status N: CAUSE; pair WATCHED,TARGET" (without a status, "CAUSE; pair
// WATCHED,TARGET"): a line that says the run's end first and then names
// its pair, whichever program writes it. A PID text longer than 64 bytes
// is shown by its first 64 and its length ("...(N bytes)"), so that the
// line stays under 1 KB whatever the hand-off held.
[[nodiscard]] std::string UndoneJobLine(std::string_view watched, std::string_view target,
                                        std::optional<int> status, std::string_view cause);

// The cause, in the words of the README's table, of an end of the
// supervision rule that leaves the target unterminated (69, 71 and 77);
// nothing for any other status.
[[nodiscard]] std::optional<std::string> SupervisionEndCause(int status);
