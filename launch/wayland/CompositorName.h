#pragma once

#include <string>

// The name the compositor's socket was bound under, as the connection on fd
// reaches it: the same for every spelling of WAYLAND_DISPLAY that names it
// (a bare name, a full path, a path through a link), so that launches of one
// compositor share one lock. Empty where the system cannot say (a socket
// the compositor handed over, WAYLAND_SOCKET, has no name).
std::string CompositorName(int fd);
