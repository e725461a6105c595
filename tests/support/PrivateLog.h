#pragma once

#include <filesystem>
#include <string>
#include <vector>

// An argv prefix that runs a command as root in a mount namespace of its
// own whose /dev/log is the socket at socketPath: what the command and
// whatever it starts send to the system log reaches that socket, and
// nothing of the machine's. /dev is a tmpfs there that holds everything of
// the machine's /dev by bind mounts; stage is a folder of the caller's that
// the mount namespace uses on the way and leaves empty.
std::vector<std::string> WithPrivateLogPrefix(const std::filesystem::path& socketPath,
                                              const std::filesystem::path& stage);

// The role's part: the namespace made, then exec of argv; a status above
// 100 where it could not be made.
int ExecWithPrivateLog(const char* socketPath, const char* stage, char** argv);
