#pragma once

// "ps ax" the cheapest way, as the floor runs it: posix_spawnp with the
// environment as it is, stdout read to EOF into a buffer kept for the next
// run, the child reaped; nothing parsed. False when it could not run.
bool RunMinimalListing();
