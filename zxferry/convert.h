// The conversion matrix: any source form read into what it holds (tape blocks, or the
// TR-DOS files of a disk), and written out again in any target form. Tape blocks become
// TR-DOS files and back by the shared mapping of trdos/disk_files.h, so that tapes and
// disks meet in one place.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"
#include "tape/tape_blocks.h"
#include "trdos/disk_files.h"
#include "zxferry/file_system.h"
#include "zxferry/recognise.h"

namespace zx::ferry {

struct ConvertOptions {
  bool expand_loops = false;
  Byte tzx_major = 1;            // the revision of a written TZX file
  Byte tzx_minor = 1;
  Byte disk_type = trdos::kDiskType80x2;  // geometry of a new disk
  bool include_deleted = false;  // deleted TR-DOS files go to tapes too
  // --from: read every input as this format, however it is recognised.
  std::optional<Format> from;
  // Tape sound written (WAV; the rate also for CSW).
  std::uint32_t sample_rate = 44100;
  unsigned sample_bits = 16;     // 8 or 16
  double level = 0.5;            // of full scale
  bool repair = true;            // decoded sound: flip the least certain bits of a bad block
  // Told how far the decoding of a recording has come, in seconds of sound, when set.
  std::function<void(double done, double total)> sound_progress;
};

// What a source holds. A tape keeps views of the source bytes (or of owned storage).
struct Contents {
  Format format = Format::tap;
  bool is_tape = true;
  tape::TapeBlocks tape;
  trdos::Disk disk;
  std::vector<std::string> warnings;
  std::shared_ptr<ByteVector> storage;  // bytes the tape blocks view, when not the source's
  std::string summary;  // decoded sound: one line of what was found, for the report
  bool whole_tzx = false;  // storage is a whole TZX file that a TZX target takes as it is
};

Result<Contents, std::string> read_contents(ByteSpan bytes, Format format, const ConvertOptions& options);
// An archive of several volumes, from the file name of its first (NAME.$Z0): the others
// are NAME.$Z1 to NAME.$Z9, read as long as each volume is full.
Result<Contents, std::string> read_archive_volumes(const std::string& first_volume, const ConvertOptions& options);
// True when the file is the full first volume of a chain, named ...0.
bool is_first_of_volumes(const std::string& path, ByteSpan bytes);

// The TR-DOS files of a source (tapes mapped to files); warnings are added.
trdos::Disk disk_of(const Contents& contents, std::vector<std::string>& warnings);
// The tape blocks of a source (disk files mapped to tape blocks); warnings are added.
std::vector<tape::TapeBlock> tape_of(Contents& contents, const ConvertOptions& options,
                                     std::vector<std::string>& warnings);

// One target file's bytes. Hobeta targets are written as one file per TR-DOS file by
// the caller (hobeta_files).
// The pieces view the contents' bytes (the source's, or its storage): they must
// outlive the result.
Result<tape::TapePieces, std::string> write_target(Contents& contents, Format target, const ConvertOptions& options,
                                                   std::vector<std::string>& warnings);

// Every file (not deleted) as a Hobeta file.
std::vector<NamedFile> hobeta_files(const trdos::Disk& disk, std::vector<std::string>& warnings);

// The formats a target may be (a directory of Hobeta files is "hobeta").
bool can_write(Format format);

}  // namespace zx::ferry
