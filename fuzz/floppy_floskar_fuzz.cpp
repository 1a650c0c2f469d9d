// floskar's whole run against a simulated drive with fuzzed geometry, faults, prompt
// answers, memory budget and image file. Checks, beside memory safety: the status is
// one of floskar's, a failed copy to a file leaves no file, a finished one leaves the
// diskette's bytes, a copy to the diskette writes the image's bytes, and the BIOS
// parameter table is back at the end.
//
// Input: 8 control bytes, then the image file (file to diskette) or nothing used.
//   0  bits 0-1 diskette geometry (80x2, 40x2, 80x1, 40x1), bit 2 direction (set: to the
//      diskette), bit 3 write protection, bit 4 Ctrl-Break at the cylinder of byte 1
//   1  faulty cylinder   2  faulty sector (low 5 bits) and head (bit 7)
//   3  fault status      4  fault count (0 none, 255 always)
//   5  memory budget in 1 KiB steps (0: unlimited)
//   6, 7 prompt answers
#include <sstream>
#include <string>
#include <unistd.h>

#include "floppy/floskar_run.h"
#include "floppy/simulated_diskette.h"
#include "platform/file.h"
#include "platform/memory.h"

namespace {

using namespace zx;
using namespace zx::floppy;

const std::string& work_directory() {
  static const std::string path = [] {
    char pattern[] = "/tmp/floppy-fuzz-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    return std::string(made != nullptr ? made : "/tmp");
  }();
  return path;
}

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  const int cylinders = (data[0] & 1) != 0 ? 40 : 80;
  const int sides = (data[0] & 2) != 0 ? 1 : 2;
  const bool to_diskette = (data[0] & 4) != 0;

  ByteVector disk(static_cast<std::size_t>(cylinders * sides) * kTrackSize);
  for (std::size_t i = 0; i < disk.size(); ++i) disk[i] = static_cast<Byte>(i * 31 + i / 256);
  disk[2048 + 0xE3] = static_cast<Byte>((sides == 2 ? 0x16 : 0x18) | (cylinders == 40 ? 1 : 0));
  disk[2048 + 0xE7] = (data[3] & 0x40) != 0 ? 0x10 : data[3];  // mostly TR-DOS
  SimulatedDiskette sim(cylinders, sides, disk);
  if ((data[0] & 8) != 0) sim.set_write_protected(true);
  if ((data[0] & 16) != 0) sim.break_at_cylinder(data[1] % cylinders);
  if (data[4] != 0)
    sim.fail_sector(data[1] % cylinders, data[2] >> 7, data[2] & 31, data[3],
                    data[4] == 255 ? SimulatedDiskette::kAlways : data[4] % 24);
  platform::set_memory_budget(data[5] == 0 ? std::size_t{1} << 32 : std::size_t{data[5]} * 1024);

  const std::string image = work_directory() + "/image.trd";
  ByteSpan file_bytes(data + 8, size - 8);
  if (to_diskette) {
    check(platform::write_whole_file(image, file_bytes).ok());
  } else {
    (void)platform::remove_file(image);
  }

  std::ostringstream out, err;
  Streams streams(out, err);
  ScriptedPromptKeys keys(std::string(reinterpret_cast<const char*>(data + 6), 2));
  FloskarConsole console{streams, keys, [&sim] { return sim.break_pressed(); }};
  std::vector<std::string> args = to_diskette ? std::vector<std::string>{image, "A:"}
                                              : std::vector<std::string>{"A:", image};
  int status = run_floskar(args, sim, console);
  // The budget limits floskar's cylinder buffers; reading the image back is the check's own.
  platform::set_memory_budget(std::size_t{1} << 32);

  switch (status) {
    case 0: case 4: case 7: case 9: case 11: case 12: case 13: case 14: case 128: case 255: break;
    default: check(false);
  }
  check(sim.param_table() == kBiosParamTable);
  if (!to_diskette) {
    check(platform::exists(image) == (status == 0));
    if (status == 0) {
      auto written = platform::read_whole_file(image);
      check(written.ok() && written->size() == disk.size());
    }
  } else {
    check(sim.image().size() == disk.size());
    if (status == 0 && (data[0] & 8) == 0 && data[4] == 0)
      check(std::equal(sim.image().begin(), sim.image().end(), file_bytes.begin()));
  }
  return 0;
}
