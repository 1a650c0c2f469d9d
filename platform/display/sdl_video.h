// The one way a program of the suite starts SDL's video for a window (mosella's display
// and the screen viewer), so that every window program behaves the same without a display.
#pragma once

#include <string>

#include "common/result.h"

namespace zx::display {

// Starts SDL's video subsystem. Fails with a message when no window could be seen:
// SDL's own reason when no video driver starts, or "no display to open a window on"
// when SDL fell back to a driver that draws nowhere. On success the caller owns one
// SDL_Quit().
Status<std::string> start_video();

}  // namespace zx::display
