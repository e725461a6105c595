#pragma once

// What became of a termination request.
enum class TerminationOutcome {
  kRequested,  // kill ran and said it signalled the process
  kEnded,      // the process, held since the hand-off, had ended already: nothing to ask
  kRefused,    // kill ran and said no (not permitted, or no such process)
  kNotMade,    // kill could not be run, or did not end by itself in time: ask again
};
