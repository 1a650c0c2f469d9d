#include "audio/tape_sound.h"

namespace zx::audio {

namespace {

Result<RenderSummary, std::string> play_into(ByteSpan tape, TapeKind kind, WavWriter& writer,
                                             const RenderOptions& render) {
  ZX_TRY_ASSIGN(summary, render_tape(tape, kind, writer, render));
  ZX_TRY(writer.finish());
  return std::move(*summary);
}

}  // namespace

Result<RenderSummary, std::string> write_wav(ByteSpan tape, TapeKind kind, const WavOptions& options,
                                             const std::string& path, const RenderOptions& render) {
  ZX_TRY_ASSIGN(writer, WavWriter::open(path, options));
  return play_into(tape, kind, **writer, render);
}

Result<RenderSummary, std::string> write_wav(ByteSpan tape, TapeKind kind, const WavOptions& options, int fd,
                                             const RenderOptions& render) {
  ZX_TRY_ASSIGN(writer, WavWriter::open(fd, options));
  return play_into(tape, kind, **writer, render);
}

Result<PulseFile, std::string> write_csw(ByteSpan tape, TapeKind kind, const CswWriteOptions& options,
                                         const RenderOptions& render) {
  ZX_TRY_ASSIGN(writer, CswWriter::create(options));
  ZX_TRY_ASSIGN(summary, render_tape(tape, kind, **writer, render));
  ZX_TRY_ASSIGN(bytes, (*writer)->finish());
  return PulseFile{std::move(*bytes), std::move(*summary)};
}

Result<PulseFile, std::string> write_pzx(ByteSpan tape, TapeKind kind, const PzxWriteOptions& options,
                                         const RenderOptions& render) {
  PzxWriter writer(options);
  ZX_TRY_ASSIGN(summary, render_tape(tape, kind, writer, render));
  return PulseFile{writer.finish(), std::move(*summary)};
}

}  // namespace zx::audio
