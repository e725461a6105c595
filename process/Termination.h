#pragma once

#include <string>

// Asks the process with this PID text to terminate: "kill" with the text as
// its one argument, the default signal, SIGTERM. The outcome is not read.
// Only a PID text just seen as a listing's first field may come here: kill
// reads "0" as its own process group and "-1" as every process it may signal.
void RequestTermination(const std::string& pid);
