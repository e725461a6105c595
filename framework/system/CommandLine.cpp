#include "framework/system/CommandLine.h"

#include <cstdio>

#include "framework/system/ExitStatus.h"

#ifndef POLLWATCH_VERSION
#error "POLLWATCH_VERSION names the version every command reports"
#endif

namespace {

void Print(std::FILE* stream, std::string_view text) {
  (void)std::fwrite(text.data(), 1, text.size(), stream);
}

}  // namespace

std::optional<int> AnswerHelpOrVersion(std::string_view program, const std::vector<std::string>& arguments,
                                       std::string_view usage, std::string_view help) {
  if (arguments.size() != 1) {
    return std::nullopt;
  }
  if (arguments[0] == "--help" || arguments[0] == "-h") {
    Print(stdout, usage);
    Print(stdout, help);
  } else if (arguments[0] == "--version") {
    Print(stdout, program);
    Print(stdout, " " POLLWATCH_VERSION "\n");
  } else {
    return std::nullopt;
  }
  // A reader that went away, or a full disk, is a failed answer.
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}

std::optional<int> AnswerNoArguments(std::string_view program, const std::vector<std::string>& arguments,
                                     std::string_view usage, std::string_view help) {
  if (arguments.empty()) {
    return std::nullopt;
  }
  if (const std::optional<int> answered = AnswerHelpOrVersion(program, arguments, usage, help)) {
    return answered;
  }
  Print(stderr, program);
  Print(stderr, ": takes no arguments, was given '");
  Print(stderr, arguments[0]);
  Print(stderr, "' (see ");
  Print(stderr, program);
  Print(stderr, " --help)\n");
  return ExitStatus::kUsage;
}
