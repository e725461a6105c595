#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

// Stand-ins for ps and kill in a folder put first on PATH for as long as the
// object lives. Each records how it was called, one line per call, with
// every argument in brackets so that argument boundaries show:
//   ps [ax]
//   kill [4242]
class FakeCommands {
 public:
  // How one call of the fake ps ends, after printing its listing.
  // kExit126 and kExit127 are what a command that could not be run ends
  // with: a loader that failed, a shell that found no such program.
  // kRefused is kill's refusal as the real one says it: its message on
  // stderr, then exit 1.
  enum class Outcome { kExit0, kExit1, kExit126, kExit127, kKilledBySignal, kRefused };

  FakeCommands();
  FakeCommands(const FakeCommands&) = delete;
  FakeCommands& operator=(const FakeCommands&) = delete;
  FakeCommands(FakeCommands&&) = delete;
  FakeCommands& operator=(FakeCommands&&) = delete;
  ~FakeCommands() = default;

  // A ps that prints listing byte for byte. Call n ends as outcomes[n-1];
  // calls past the list end as its last entry.
  void Ps(const std::string& listing, const std::vector<Outcome>& outcomes = {Outcome::kExit0});
  // The same, call n printing listings[n-1], calls past the list its last.
  void Ps(const std::vector<std::string>& listings, const std::vector<Outcome>& outcomes = {Outcome::kExit0});
  // A ps that records its call, runs the shell code before (which may read
  // $call, this call's number from 1), and then, unless before exited, the
  // real ps with its arguments.
  void PsInFrontOfTheRealOne(const std::string& before);
  // The same for any command name: kill, say.
  void InFrontOfTheRealOne(const std::string& name, const std::string& before);
  // A kill that only records its call, call n ending as outcomes[n-1],
  // calls past the list as its last entry.
  void Kill(const std::vector<Outcome>& outcomes = {Outcome::kExit0});
  // PATH holds the fakes' folder alone: a command not faked is not found.
  void Alone();

  [[nodiscard]] std::vector<std::string> Calls() const;

 private:
  void Install(const std::string& name, const std::string& body) const;
  static std::string Ending(const std::vector<Outcome>& outcomes);

  TempDir dir_;
  std::filesystem::path log_;
  std::string behind_;  // PATH as it was, for the real commands
  ScopedEnv path_;
};
