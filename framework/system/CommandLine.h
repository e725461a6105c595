#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/system/ExitStatus.h"

// What every command of ours answers before it does anything else, given
// the arguments after its name: --help or -h (usage and help on stdout),
// --version; then the status to exit with. Nothing for any other
// arguments, which are the command's own to read.
[[nodiscard]] std::optional<int> AnswerHelpOrVersion(std::string_view program,
                                                     const std::vector<std::string>& arguments,
                                                     std::string_view usage, std::string_view help);

// The same for a command that takes no arguments: nothing where it was
// given none; else the answer above, or, for anything else, one line on
// stderr that names the first argument, and ExitStatus::kUsage: nothing
// was read, started or signalled.
[[nodiscard]] std::optional<int> AnswerNoArguments(std::string_view program,
                                                   const std::vector<std::string>& arguments,
                                                   std::string_view usage, std::string_view help);
