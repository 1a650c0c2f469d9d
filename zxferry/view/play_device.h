// The sound device of zxferry play, through SDL2's audio: samples queued ahead by a
// quarter of a second, so the line shown follows what is heard. Without a device it
// fails at once with the reason; a device that stops taking sound fails within seconds,
// never hangs.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "common/result.h"
#include "zxferry/view/player.h"

namespace zx::view {

// Opens the default sound device for 16-bit mono at rate. SDL's "dummy" and "disk"
// drivers, which play to nowhere or to a file, are taken only when SDL_AUDIODRIVER names
// them (tests do); SDL's own fallback to them is no sound device.
Result<std::unique_ptr<SoundOut>, std::string> open_sound_device(std::uint32_t rate);

// zxferry play FILE: the file played on the sound device, the block heard and the time
// left shown on err. Status 0, or 1 when the file cannot be read or played or there is
// no sound device.
int run_play(const std::string& file, std::ostream& err);

}  // namespace zx::view
