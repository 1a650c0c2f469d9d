// Ctrl-Break: SIGINT sets a flag that long loops poll; nothing else happens in the handler.
#pragma once

#include <csignal>

namespace zx::platform {

void install_break_handler();
bool break_requested();
void clear_break();
// For tests: as if the user pressed Ctrl-Break.
void request_break();

}  // namespace zx::platform
