// zxferry play: a tape played as sound, without the sound device. What is played and
// where each block lies in it (PlayTape), the samples made from its pulses (the same
// placement and levels as a WAV file written by zxferry convert --to wav), the line that
// shows the block being heard and the time left, and the output the samples go to: the
// SDL program gives a sound device (play_device.h), tests a buffer.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "audio/render.h"
#include "common/bytes.h"
#include "common/result.h"

namespace zx::view {

// A block of what is played, from where it begins.
struct PlayItem {
  std::uint64_t start = 0;  // T-states from the start of the sound
  std::size_t number = 0;   // the block's number in the file (a decoded item's, for sound)
  std::string what;         // "standard speed data, header code \"game\""
};

struct PlayTape {
  ByteVector bytes;  // what is rendered: the file itself, or the TZX decoded from a recording
  audio::TapeKind kind = audio::TapeKind::tap;
  std::vector<PlayItem> items;  // in the order they are heard (a loop's blocks each time)
  std::size_t blocks = 0;       // the file's blocks (the decoder's items, for sound)
  std::uint64_t tstates = 0;    // the whole sound
  std::string source;           // what the file was: "tap", "tzx", "csw", "pzx", "recording"
};

// The file ready to play: a TAP or TZX tape as it is, a CSW or PZX file as its pulses
// (with the blocks the decoder finds in them), a recording (anything libsndfile reads)
// as the tape decoded from it, as zxferry convert would write it. Fails with a sentence
// for anything else, or a tape the renderer refuses.
Result<PlayTape, std::string> prepare_play(ByteSpan file);

// The item heard at a place (the last one begun), or items.size() before the first.
std::size_t item_at(const PlayTape& tape, std::uint64_t tstates);
// "block 2/3 standard speed data, data 302 bytes; 0:07 left" (the time left rounded up
// to the second; before the first block only the time left).
std::string play_status(const PlayTape& tape, std::uint64_t tstates);

// Where the samples go: 16-bit signed, mono.
class SoundOut {
 public:
  virtual ~SoundOut() = default;
  // Takes the samples, waiting while the output is full.
  virtual Status<std::string> write(std::span<const std::int16_t> samples) = 0;
  // Samples heard so far.
  virtual std::uint64_t heard() const = 0;
  // Waits until every sample written has been heard.
  virtual Status<std::string> finish() = 0;
};

// The simulated output: every sample kept, each heard as soon as it is written.
class BufferOut final : public SoundOut {
 public:
  Status<std::string> write(std::span<const std::int16_t> samples) override {
    this->samples.insert(this->samples.end(), samples.begin(), samples.end());
    return {};
  }
  std::uint64_t heard() const override { return samples.size(); }
  Status<std::string> finish() override { return {}; }
  std::vector<std::int16_t> samples;
};

struct PlayOptions {
  std::uint32_t rate = 44100;  // as zxferry convert --to wav writes by default
  double level = 0.5;          // of full scale
};

// Told, after each piece of sound is handed over, the line to show, and whether the
// block heard has changed since the last call (always true on the first).
using PlayStatus = std::function<void(const std::string& line, bool new_block)>;

// The line shown on standard error: on a terminal rewritten in place whenever it changes
// (and taken away by the returned object's end()), elsewhere one line for each block as
// it begins, so that a log holds no carriage returns.
class StatusLine {
 public:
  StatusLine(std::ostream& err, bool terminal) : err_(err), terminal_(terminal) {}
  void show(const std::string& line, bool new_block);
  void end();
  PlayStatus callback() {
    return [this](const std::string& line, bool new_block) { show(line, new_block); };
  }

 private:
  std::ostream& err_;
  bool terminal_;
  std::string last_;
};

// Plays the whole tape into out.
Status<std::string> play(const PlayTape& tape, const PlayOptions& options, SoundOut& out, const PlayStatus& status);

}  // namespace zx::view
