#pragma once

// What pollwatch and a launcher agree on for the hand-off; the launcher
// takes this header alone of the application.
struct HandOff {
  // The hand-off's own type, a MIME type and an X11 target alike. Clipboard
  // managers ask an owner for text, or for the types they know, so that an
  // owner serving the hand-off under this type alone is used up by none of
  // them; pollwatch reads it before any text.
  static constexpr const char* kType = "application/x-pollwatch-handoff";
  // Set by pollwatch-launch for the pollwatch it starts: the selection the
  // hand-off waits on, which is then read under its type alone.
  static constexpr const char* kVariable = "POLLWATCH_HANDOFF";
  // The field of the readiness word that names the pair read, "WATCHED,
  // TARGET" as the hand-off had it: the starter's proof that it was its own.
  static constexpr const char* kPairField = "X_POLLWATCH_PAIR";
  // The field that says whether pollwatch's guard stands by ("1") or could
  // not be started ("0"): then the job ends with pollwatch's own process.
  static constexpr const char* kGuardField = "X_POLLWATCH_GUARD";
  // The one PID text no hand-off may name as its target: init (the
  // system's, a container's or a user manager's), whose SIGTERM would end
  // far more than a program's helper. A hand-off naming it is unusable.
  static constexpr const char* kInit = "1";
};
