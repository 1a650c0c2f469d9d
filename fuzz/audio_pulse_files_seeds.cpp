// Writes seed inputs for the pulse-level file fuzzer: a rendered tape as CSW of both
// versions and compressions and as PZX, a PZX file of every block kind, and cut files.
#include <string>

#include "audio/csw.h"
#include "audio/pzx.h"
#include "audio/render.h"
#include "fuzz/seed_directory.h"
#include "tape/tests/tape_builder.h"

int main(int argc, char** argv) {
  using namespace zx::audio;
  using namespace zx::tape::testing;
  const auto seeds = zx::fuzzing::SeedDirectory::from_arguments(argc, argv);
  if (!seeds) return 2;
  TzxBuilder tzx(1, 20);
  tzx.standard(tap_data(0xFF, counting_bytes(20)), 100).pure_tone(1000, 4).pause(0).pulses(3).stop_if_48k();
  auto save_csw = [&](const std::string& name, CswWriteOptions options) {
    auto writer = CswWriter::create(options);
    if (!writer || !render_tape(tzx.bytes(), TapeKind::tzx, **writer)) return;
    auto file = (*writer)->finish();
    if (!file) return;
    seeds->save(name, *file);
    zx::ByteVector cut = *file;
    cut.resize(cut.size() * 2 / 3);
    seeds->save("cut_" + name, cut);
  };
  save_csw("v1.csw", {1, 22050, CswCompression::rle});
  save_csw("v2_rle.csw", {2, 44100, CswCompression::rle});
  save_csw("v2_zrle.csw", {2, 44100, CswCompression::zrle});

  PzxWriter pzx;
  if (render_tape(tzx.bytes(), TapeKind::tzx, pzx)) seeds->save("rendered.pzx", pzx.finish());
  zx::ByteVector every;
  auto block = [&](const char* tag, const zx::ByteVector& body) {
    zx::append_text(every, tag);
    zx::append_le32(every, static_cast<std::uint32_t>(body.size()));
    zx::append_bytes(every, body);
  };
  block("PZXT", {1, 0, 'T', 0});
  block("PULS", {0x05, 0x80, 0x78, 0x08, 0x01, 0x80, 0x01, 0x80, 0x70, 0x11, 100, 0});
  block("DATA", {10, 0, 0, 0, 0xB1, 0x03, 2, 2, 0x57, 0x03, 0x57, 0x03, 0xAE, 0x06, 0xAE, 0x06, 0xC0, 0x40});
  block("PAUS", {0x58, 0x1B, 0, 0x80});
  block("BRWS", {'b', 0});
  block("STOP", {1, 0});
  seeds->save("every_block.pzx", every);
  return 0;
}
