// zxferry convert into tape sound: a tape (TAP, TZX) or a pulse-level file (CSW, PZX)
// played into a WAV recording, a CSW file or a PZX file.
#pragma once
#include <optional>
#include <string>

#include "zxferry/commands.h"

namespace zx::ferry {

enum class SoundTarget { wav, csw, pzx };

// The sound target of a run: --to's name, or -o's extension when --to is not given.
std::optional<SoundTarget> sound_target_of(const std::string& to, const std::string& output);

// Plays every input into its own output (--to, -d) or the one input into -o.
int run_sound_convert(const ConvertArgs& args, SoundTarget target, FileSystem& files, Report& report);

}  // namespace zx::ferry
