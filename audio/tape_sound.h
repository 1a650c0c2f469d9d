// The tape sound library in one call each, for commands: a tape (TAP or TZX bytes) played
// into a WAV file, a CSW file or a PZX file, and a CSW or PZX file read back as pulses.
//
//   auto done = zx::audio::write_wav(tape, zx::audio::tape_kind_of(tape), {48000, 16, 0.5}, "game.wav");
//   if (!done) report(done.error());              // why, as the end of a sentence
//   for (const auto& w : done->warnings) warn(w.block, w.text);
//
//   auto csw = zx::audio::write_csw(tape, kind, {});   // ->bytes, ->summary
//   zx::audio::read_pzx(file, sink);                   // pulses into any PulseSink
//
// Every error is a Result with a text that says why; what a tape holds that cannot be
// played is a warning with its block number, never dropped silently. The pieces behind
// these calls (render.h, wav_writer.h, csw.h, pzx.h) stream: a WAV file is written as the
// tape plays, CSW and PZX files are built in memory (a few bytes per pulse at most).
#pragma once

#include <string>

#include "audio/csw.h"
#include "audio/pulses.h"
#include "audio/pzx.h"
#include "audio/render.h"
#include "audio/wav_writer.h"
#include "common/bytes.h"
#include "common/result.h"

namespace zx::audio {

// Plays the tape into a new WAV file at path (created or truncated).
Result<RenderSummary, std::string> write_wav(ByteSpan tape, TapeKind kind, const WavOptions& options,
                                             const std::string& path, const RenderOptions& render = {});
// Plays the tape as a WAV file into fd, a seekable file open for writing (it stays open).
Result<RenderSummary, std::string> write_wav(ByteSpan tape, TapeKind kind, const WavOptions& options, int fd,
                                             const RenderOptions& render = {});

struct PulseFile {
  ByteVector bytes;
  RenderSummary summary;
};
Result<PulseFile, std::string> write_csw(ByteSpan tape, TapeKind kind, const CswWriteOptions& options,
                                         const RenderOptions& render = {});
Result<PulseFile, std::string> write_pzx(ByteSpan tape, TapeKind kind, const PzxWriteOptions& options = {},
                                         const RenderOptions& render = {});

}  // namespace zx::audio
