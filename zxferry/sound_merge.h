// zxferry convert --merge: several takes (recordings, CSW or PZX files) of one tape made
// into one tape, block by block from the takes whose reading is good (audio/merge.h).
#pragma once

#include <string>
#include <vector>

#include "audio/tape_items.h"
#include "zxferry/commands.h"

namespace zx::ferry {

int run_merge_convert(const ConvertArgs& args, FileSystem& files, Report& report);

// Which take each item of a merged tape came from, by item number and the take's name:
// "blocks 1-3, 5 from take1.wav; block 4 from take2.wav".
std::string sources_text(const std::vector<audio::TapeItem>& items, const std::vector<std::string>& takes);

}  // namespace zx::ferry
