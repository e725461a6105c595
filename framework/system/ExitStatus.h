#pragma once

// The statuses our programs end with besides 0, each under one name, as
// sysexits(3) names them; what each means for a program is said where
// that program ends with it, and in its manual page.
struct ExitStatus {
  static constexpr int kUsage = 64;         // EX_USAGE: arguments it does not take
  static constexpr int kNoInput = 66;       // EX_NOINPUT: what it was to read could not be read
  static constexpr int kUnavailable = 69;   // EX_UNAVAILABLE: what it needs is not there
  static constexpr int kSoftware = 70;      // EX_SOFTWARE: an internal error, or a start gone wrong
  static constexpr int kOsError = 71;       // EX_OSERR: the system refused what it needs
  static constexpr int kTempFail = 75;      // EX_TEMPFAIL: not now; trying again may do
  static constexpr int kNoPermission = 77;  // EX_NOPERM: it may not do what it was to do
};
