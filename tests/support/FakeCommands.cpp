/*
 * Writes small shell scripts that stand in for commands on PATH and log how they are called. The
 * public setters compose a script body and pass it to Install, which puts the logging in front, so
 * a body can learn its own call number by counting its command's lines in the log. That number
 * picks the listing to print and the way to end. Calls reads the same log back.
 */
#include "tests/support/FakeCommands.h"

#include <cstdlib>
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

// This relies on members initialising in declaration order: log_ needs dir_, and behind_ has to be
// taken before path_ puts the folder in front.
FakeCommands::FakeCommands()
    : log_(dir_.Path() / "calls.log"),
      behind_(InheritedPath()),
      path_("PATH", dir_.Path().string() + ":" + behind_) {}

void FakeCommands::Install(const std::string& name, const std::string& body) const {
  const std::string log = Quoted(log_);
  std::ostringstream script;
  // The script sets its own PATH to the one behind the fakes, so grep and cat in a body are found
  // even after Alone, and a fake does not find itself.
  script << "#!/bin/sh\n"
         << "PATH=" << Quoted(behind_) << "\n"
         << "printf '%s' '" << name << "' >> " << log << "\n"
         << R"(for a in "$@"; do printf ' [%s]' "$a" >> )" << log << "; done\n"
         << R"(printf '\n' >> )" << log << "\n"
         << body;
  dir_.Write(name, script.str(), true);
}

// Shell code that ends call n ($call) as outcomes[n-1], calls past the list
// as its last entry.
std::string FakeCommands::Ending(const std::vector<Outcome>& outcomes) {
  std::ostringstream body;
  body << "case $call in\n";
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    // With two outcomes the branches are "1)" and "*)", so call 2 and every later one take the
    // last entry.
    body << (i + 1 == outcomes.size() ? "  *" : "  " + std::to_string(i + 1)) << ") ";
    switch (outcomes[i]) {
      case Outcome::kExit0:
        body << "exit 0";
        break;
      case Outcome::kExit1:
        body << "exit 1";
        break;
      case Outcome::kExit126:
        body << "exit 126";
        break;
      case Outcome::kExit127:
        body << "exit 127";
        break;
      case Outcome::kRefused:
        body << R"(printf 'kill: (%s) - Operation not permitted\n' "$1" >&2; exit 1)";
        break;
      case Outcome::kKilledBySignal:
        // $$ is the script's own shell, so the caller sees a death by signal, not an exit status.
        body << "kill -KILL $$";
        break;
    }
    body << ";;\n";
  }
  body << "esac\n";
  return body.str();
}

void FakeCommands::Ps(const std::string& listing, const std::vector<Outcome>& outcomes) {
  Ps(std::vector<std::string>{listing}, outcomes);
}

void FakeCommands::Ps(const std::vector<std::string>& listings, const std::vector<Outcome>& outcomes) {
  std::ostringstream body;
  // Install logs the call before the body runs, so the first call already counts 1.
  body << "call=$(grep -c '^ps' " << Quoted(log_) << ")\n"
       << "case $call in\n";
  for (std::size_t i = 0; i < listings.size(); ++i) {
    const std::filesystem::path fixture = dir_.Write("listing" + std::to_string(i + 1), listings[i]);
    body << (i + 1 == listings.size() ? "  *" : "  " + std::to_string(i + 1)) << ") cat " << Quoted(fixture)
         << ";;\n";
  }
  body << "esac\n" << Ending(outcomes);
  Install("ps", body.str());
}

void FakeCommands::PsInFrontOfTheRealOne(const std::string& before) { InFrontOfTheRealOne("ps", before); }

void FakeCommands::InFrontOfTheRealOne(const std::string& name, const std::string& before) {
  // exec keeps the PID, and the real command's exit status reaches the caller unchanged.
  Install(name, "call=$(grep -c '^" + name + "' " + Quoted(log_) + ")\n" + before +
                    "PATH=" + Quoted(behind_) + " exec " + name + " \"$@\"\n");
}

void FakeCommands::Kill(const std::vector<Outcome>& outcomes) {
  Install("kill", "call=$(grep -c '^kill' " + Quoted(log_) + ")\n" + Ending(outcomes));
}

void FakeCommands::Alone() {
  // path_ puts PATH back as it was, whatever it holds meanwhile.
  ::setenv("PATH", dir_.Path().c_str(), 1);
}

std::vector<std::string> FakeCommands::Calls() const {
  std::vector<std::string> calls;
  std::istringstream log(ReadFile(log_));
  for (std::string line; std::getline(log, line);) {
    calls.push_back(line);
  }
  return calls;
}
