#pragma once

#include <string>

// Where a program of ours that another one starts lies: fromBin, the path
// from the folder programs are installed to (/usr/bin) to where it is
// installed (../libexec/pollwatch/NAME), taken from this program's own
// folder; or, in the build, name beside this program. Empty where neither
// is there to run.
std::string ProgramBeside(const std::string& fromBin, const std::string& name);
