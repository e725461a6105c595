/*
 * Writes small shell scripts into a folder that leads PATH, so that whatever looks a command up by
 * name runs the script instead. Each script first appends its name and arguments to one shared
 * log; Calls reads that log back, and the ps scripts count its lines to learn which call they are.
 */
#include "FakeCommands.h"

#include <sstream>

namespace {

// Built up in place: GCC 12 misreads "'" + text at -O3 as an overlapping copy.
std::string Quoted(const std::filesystem::path& path) {
  std::string quoted = "'";
  quoted += path.string();
  quoted += "'";
  return quoted;
}

}  // namespace

// behind_ has to read PATH before path_ changes it; the order of the members in the class settles
// that.
FakeCommands::FakeCommands()
    : log_(dir_.Path() / "calls.log"),
      behind_(InheritedPath()),
      path_("PATH", dir_.Path().string() + ":" + behind_) {}

void FakeCommands::Install(const std::string& name, const std::string& body) const {
  const std::string log = Quoted(log_);
  std::ostringstream script;
  script << "#!/bin/sh\n"
         << "printf '%s' '" << name << "' >> " << log << "\n"
         << R"(for a in "$@"; do printf ' [%s]' "$a" >> )" << log << "; done\n"
         << R"(printf '\n' >> )" << log << "\n"
         << body;
  dir_.Write(name, script.str(), true);
}

void FakeCommands::Ps(const std::string& listing, const std::vector<Outcome>& outcomes) {
  const std::filesystem::path fixture = dir_.Write("listing", listing);
  std::ostringstream body;
  // The call is logged before the body runs, so the first call already counts 1.
  body << "call=$(grep -c '^ps' " << Quoted(log_) << ")\n"
       << "cat " << Quoted(fixture) << "\n"
       << "case $call in\n";
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    // Two outcomes give the labels 1 and *, so a third call ends as the second did.
    body << (i + 1 == outcomes.size() ? "  *" : "  " + std::to_string(i + 1)) << ") ";
    switch (outcomes[i]) {
      case Outcome::kExit0:
        body << "exit 0";
        break;
      case Outcome::kExit1:
        body << "exit 1";
        break;
      case Outcome::kKilledBySignal:
        body << "kill -KILL $$";
        break;
    }
    body << ";;\n";
  }
  body << "esac\n";
  Install("ps", body.str());
}

void FakeCommands::PsInFrontOfTheRealOne(const std::string& before) {
  // The old PATH is set for the exec, or the lookup would find this script again.
  Install("ps", "call=$(grep -c '^ps' " + Quoted(log_) + ")\n" + before + "PATH=" + Quoted(behind_) +
                    " exec ps \"$@\"\n");
}

void FakeCommands::Kill() { Install("kill", "exit 0\n"); }

std::vector<std::string> FakeCommands::Calls() const {
  std::vector<std::string> calls;
  std::istringstream log(ReadFile(log_));
  for (std::string line; std::getline(log, line);) {
    calls.push_back(line);
  }
  return calls;
}
