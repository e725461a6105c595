/*
 * Writes one prefixed line to stderr, ignoring a failed write.
 */
#include "launch/Say.h"

#include <cstdio>

void Say(const std::string& what) { (void)std::fprintf(stderr, "pollwatch-launch: %s\n", what.c_str()); }
