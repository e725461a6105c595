#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// How a clipboard owner of the tests' own behaves on the current DISPLAY:
// what no stock owner can be made to do. It answers TARGETS with the types
// it serves, serves each with its content, and refuses every other target
// (property None).
struct XOwnerPlan {
  // Types and their contents, in the order TARGETS lists them.
  std::vector<std::pair<std::string, std::string>> served;
  // Types TARGETS lists after those, each refused when asked for: an owner
  // that says what it does not serve, or one that changed meanwhile.
  std::vector<std::string> refused{};
  // Types TARGETS lists after those, each answered with a property that it
  // never writes: an owner that says it answered, and did not.
  std::vector<std::string> hollow{};
  // The selection it owns.
  std::string selection = "CLIPBOARD";
  // With incr, every content goes as an INCR transfer of chunk bytes at a
  // time, each after interval ms, the content over and over until total
  // bytes have gone (0: the content once), then the end mark.
  bool incr = false;
  std::size_t chunk = std::size_t{64} * 1024;
  int intervalMs = 0;
  unsigned long long total = 0;
  // Never sends the end mark: the transfer goes on for ever.
  bool endless = false;
  // Exits after this many chunks, without the end mark (0: never).
  int quitAfterChunks = 0;
};

// The argv that plays such an owner; ready is written once it owns CLIPBOARD.
std::vector<std::string> XOwnerArgv(const XOwnerPlan& plan, const std::filesystem::path& dir,
                                    const std::filesystem::path& ready);

// Plays the owner the plan file describes. Returns its exit status.
int PlayXOwner(const char* planFile, const char* ready);
