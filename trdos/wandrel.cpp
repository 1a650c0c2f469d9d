// wandrel: copies every block of a TAP file into a TRD image as a TR-DOS code file,
// creating an empty 80-cylinder, two-sided image first when there is none.
//
//   wandrel <trd_file> <tape_file>

#include <string>

#include "platform/console.h"
#include "platform/dirsearch.h"
#include "platform/file.h"
#include "platform/io_error.h"
#include "platform/program.h"
#include "trdos/from_tap.h"
#include "trdos/volume.h"

namespace {

using zx::platform::File;
using zx::trdos::BlockNote;
using zx::trdos::BlockOutcome;

constexpr int kExitOk = 0;
constexpr int kExitError = 1;

std::string block_number(const BlockNote& note) {
  return zx::console::cp437_to_utf8(std::string(note.number.begin(), note.number.end()));
}

void report_note(const BlockNote& note) {
  const std::string number = block_number(note);
  switch (note.outcome) {
    case BlockOutcome::stored:
      break;
    case BlockOutcome::no_body:
      zx::console::print("Block %s has no flag and checksum, skipped.\n", number.c_str());
      break;
    case BlockOutcome::too_long:
      zx::console::print("Block %s: %u bytes are too long for a TR-DOS file, skipped.\n", number.c_str(),
                         static_cast<unsigned>(note.body_size));
      break;
    case BlockOutcome::truncated:
      zx::console::print("Block %s runs past the end of the tape file, not copied.\n", number.c_str());
      break;
    case BlockOutcome::no_room:
      zx::console::write("Not enough disk space on trd-disk.\n");
      break;
  }
}

// Opens the image, or creates a new one when there is no file of that name. An existing
// file that cannot be opened is left as it is.
bool open_image(const std::string& name, File& image) {
  if (auto opened = File::open_read_write(name)) {
    image = std::move(*opened);
    return true;
  }
  if (zx::platform::exists(name)) return false;
  auto created = File::create_read_write(name);
  if (!created) return false;
  image = std::move(*created);
  zx::console::write("Creating new trd-file...\n");
  if (auto made = zx::trdos::create_trd_image(image, zx::trdos::SysInfoForm::short24); !made) {
    zx::platform::io_error_exit(made.error(), name);
  }
  return true;
}

int run(int argc, char** argv) {
  zx::console::write("\nwandrel 1996 - TAP blocks into a TRD disk image - zxferry\n\n");
  if (argc < 3) {
    zx::console::write("Usage:  wandrel <trd_file> <tape_file>\n\n");
    return kExitError;
  }
  const std::string trd_name = argv[1];
  const std::string tape_pattern = argv[2];

  File image;
  if (!open_image(trd_name, image)) {
    zx::console::print("Error create file %s\n", trd_name.c_str());
    return kExitError;
  }

  bool all_copied = true;
  auto found = zx::platform::find_files(tape_pattern, zx::platform::EntryKinds::regular_files);
  if (found && !found->empty()) {
    const zx::platform::DirEntry& tape_entry = found->front();
    zx::console::print("Copying %s\n", tape_entry.name.c_str());
    if (zx::platform::same_file(tape_entry.path, trd_name)) {
      zx::console::print("File %s is the trd-file itself, not copied.\n", tape_entry.path.c_str());
      return kExitError;
    }
    auto tape = File::open_read(tape_entry.path);
    if (!tape) {
      zx::console::print("File %s not found or open error\n", tape_entry.path.c_str());
      return kExitError;
    }
    zx::trdos::Volume volume(image, zx::trdos::kTrdImageBase);
    auto copied = zx::trdos::copy_tap_blocks(*tape, volume, report_note);
    if (!copied) {
      if (copied.error().error == zx::trdos::CopyError::tape_read) {
        zx::platform::io_error_exit(copied.error().io, tape_entry.path);
      }
      zx::platform::io_error_exit(copied.error().io, trd_name);
    }
    all_copied = copied->all_copied();
  }
  if (auto closed = image.close(); !closed) zx::platform::io_error_exit(closed.error(), trd_name);
  zx::console::write("Done.\n");
  return all_copied ? kExitOk : kExitError;
}

}  // namespace

int main(int argc, char** argv) {
  zx::platform::start_program();
  int status = run(argc, argv);
  zx::console::flush();
  return status;
}
