#pragma once

#include <filesystem>
#include <string>

// A file of the build or source tree as the tests' unprivileged user can
// reach it: the file itself where every folder above it lets others
// through and the file lets them read (and run) it, or else a copy in a
// folder of this test program's that everyone can enter, made once and
// removed as the program ends. A checkout under /root, or under a home
// of mode 0700, is one the tests' user cannot enter.
// Each of the build's programs comes with the others beside it, as the
// build lays them out: pollwatch finds its guard beside itself, and the
// launcher's pollwatch is found on a PATH that names that folder.
std::filesystem::path Reachable(const std::filesystem::path& path);

// The sanitizers' settings (NAME=VALUE:...) with each file they name
// (suppressions=PATH) where the tests' user can read it: a sanitizer that
// cannot read its suppressions ends the program.
std::string ReachableFiles(const std::string& options);
