#pragma once

// What became of a termination request.
enum class TerminationOutcome {
  kRequested,  // kill ran and said it signalled the process
  kEnded,      // the process, held since the hand-off, had ended already: nothing to ask
  kRefused,    // kill ran and said no (status 1: not permitted, or no such process)
  kNotMade,    // kill could not be run, ended otherwise, or not in time: ask again
};
