// Merging decodings of one tape: the two channels of a stereo recording, or several
// takes (recordings) of the same cassette. The decodings are lined up block by block
// (a longest common sequence of blocks of equal length), and each block is taken from a
// decoding whose checksum is good; where none is good but three or more agree in
// length, their bytes vote one by one. The decoding with the most blocks read well is the
// skeleton: its stretches and the blocks only it holds stay where they are. When the
// decodings share one clock (the channels of one recording), a block that only another
// decoding holds takes the place of the skeleton's stretch or worse reading at the same
// time, or goes in by its time where the skeleton has nothing.
#pragma once

#include <vector>

#include "audio/tape_items.h"

namespace zx::audio {

enum class MergeClock {
  shared,    // the channels of one recording: times line up
  separate,  // separate takes: only the order of the blocks lines up
};

std::vector<TapeItem> merge_decodings(std::vector<std::vector<TapeItem>> decodings, MergeClock clock);

// The better of two readings of one block: a good checksum before a repaired one, a
// repaired one before a voted and a bad one, then the higher confidence.
bool better_block(const DataBlock& a, const DataBlock& b);

}  // namespace zx::audio
