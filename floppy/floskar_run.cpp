#include "floppy/floskar_run.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

#include "floppy/image_output.h"
#include "platform/console.h"
#include "platform/file.h"
#include "trdos/volume.h"

namespace zx::floppy {

namespace {

constexpr std::string_view kSyntaxText =
    "Syntax Error.\n"
    "\n"
    "Syntax is:   floskar <drive>: <file>  (write Diskette to file)\n"
    "             floskar <file> <drive>:  (read Diskette from file)\n"
    "\n"
    "Exapmles: floskar A: C:\\DISKS\\MYDISK.TRD\n"
    "          floskar C:\\DISKS\\GAMES.TRD A:\n"
    "\n";

// The system sector sits 2048 bytes into an image: sector 9 of track 0, head 0.
constexpr std::uint64_t kImageSystemSectorOffset = 2048;

struct CommandLine {
  bool to_file = true;  // ToFile: diskette to file
  int drive = 0;        // 1 = A:
  std::string file;     // as typed
};

bool is_drive_argument(const std::string& argument) { return argument.size() == 2; }

// Exactly two arguments count; any after them are ignored. The one of two characters
// is the drive; when the first has two characters the second must not.
std::optional<CommandLine> parse_command_line(const std::vector<std::string>& args) {
  if (args.size() < 2) return std::nullopt;
  CommandLine line;
  std::string drive;
  if (is_drive_argument(args[0])) {
    if (is_drive_argument(args[1])) return std::nullopt;
    drive = args[0];
    line.file = args[1];
    line.to_file = true;
  } else {
    if (!is_drive_argument(args[1])) return std::nullopt;
    drive = args[1];
    line.file = args[0];
    line.to_file = false;
  }
  if (drive[1] != ':' || line.file.empty()) return std::nullopt;
  line.drive = std::toupper(static_cast<unsigned char>(drive[0])) - 64;
  return line;
}

std::string field3(std::size_t number) {
  char text[24];
  std::snprintf(text, sizeof text, "%3zu", number);
  return text;
}

std::string label_text(const trdos::SysInfo& info) {
  return console::cp437_glyphs_to_utf8(std::string_view(reinterpret_cast<const char*>(info.label.data()), info.label.size()));
}

class Floskar {
 public:
  Floskar(Diskette& diskette, const FloskarConsole& console)
      : diskette_(diskette), console_(console), streams_(console.streams), handler_(streams_, console.keys) {}

  int run(const std::vector<std::string>& args);

 private:
  int error(std::string_view text, int status) {
    streams_.err(text);
    streams_.err("\n");
    return status;
  }
  bool break_pressed() const { return console_.break_requested && console_.break_requested(); }
  // check_break: a Ctrl-Break pressed since the last look ends the run.
  std::optional<int> check_break(std::string_view message) {
    if (!break_pressed()) return std::nullopt;
    return error("\n" + std::string(message), kFloskarBreak);
  }
  int check_drive();
  void show_floppy();
  int open_file();
  int check_image();
  int copy();
  int copy_to_file(std::size_t first, std::size_t count);
  int copy_to_diskette(std::size_t first, std::size_t count);
  int finish();

  Diskette& diskette_;
  const FloskarConsole& console_;
  Streams& streams_;
  ConsoleDiskError handler_;

  // The exit procedures are the members' destructors, last declared first: the image
  // not committed is removed, then the BIOS's own parameter table comes back.
  ParamTableSwap params_{diskette_};
  CommandLine line_;
  std::unique_ptr<DriveProbe> probe_;
  trdos::DiskGeometry floppy_;
  trdos::SysInfo floppy_info_;
  std::optional<ImageOutput> output_;  // diskette to file
  platform::File input_;               // file to diskette
  CylinderBufferList buffers_;
  std::size_t batch_ = 0;              // buffers obtained
};

int Floskar::run(const std::vector<std::string>& args) {
  streams_.out("\n");
  streams_.out("floskar-Write TR-DOS Disk to File/Read TR-DOS Disk from File.\n");
  streams_.out("zxferry, 1996\n");
  streams_.out("\n");

  std::optional<CommandLine> line = parse_command_line(args);
  if (!line) {
    streams_.err(kSyntaxText);
    return kFloskarSyntax;
  }
  line_ = *line;

  params_.save_param_table();
  params_.install_param_table();

  probe_ = DriveProbe::create();
  if (!probe_) return error("Not enough Memory.", kFloskarNoMemory);
  if (probe_->probe_drive(diskette_, line_.drive, handler_) == TransferOutcome::aborted) return kFloskarAbort;
  if (int status = check_drive(); status != kFloskarDone) return status;
  show_floppy();

  if (int status = open_file(); status != kFloskarDone) return status;
  if (!line_.to_file) {
    if (int status = check_image(); status != kFloskarDone) return status;
  }
  if (int status = copy(); status != kFloskarDone) return status;
  return finish();
}

int Floskar::check_drive() {
  if (probe_->missing()) return error("Drive does not exist.", kFloskarNoDrive);
  if (probe_->device_type() == kFixedDiskType) return error("Wexmoor does not handle fixed disks.", kFloskarFixedDisk);
  floppy_info_ = trdos::sys_info_of_system_sector(probe_->sector());
  if (floppy_info_.idtrdos != trdos::kTrdosId) {
    streams_.out("Non TR-Dos disk.\n");
    return kFloskarNotTrdos;
  }
  floppy_ = trdos::geometry_of(floppy_info_.sides);
  return kFloskarDone;
}

void Floskar::show_floppy() {
  streams_.out("Information from the floppy:\n");
  streams_.out("Disk label   : " + label_text(floppy_info_) + "\n");
  streams_.out("Tracks       : " + std::to_string(floppy_.cylinders) + "\n");
  streams_.out("Sectors/Track: 16\n");
  streams_.out("Sides        :  " + std::to_string(floppy_.sides) + "\n");
  if (line_.to_file) {
    streams_.out("Bytes total  : " + std::to_string((floppy_.total_sectors() - trdos::kSectorsPerTrack) * kSectorSize) +
                 "\n");
    streams_.out("Bytes free   : " + std::to_string(std::size_t{floppy_info_.space} * kSectorSize) + "\n");
  }
  streams_.out("\n");
}

int Floskar::open_file() {
  const std::string cannot = "File " + line_.file + " cannot be openend.";
  if (line_.to_file) {
    auto output = ImageOutput::create(line_.file);
    if (!output && output.error() == ImageOpenError::not_regular) {
      return error("File " + line_.file + " is no regular file and cannot be replaced.", kFloskarCannotOpen);
    }
    if (!output) return error(cannot, kFloskarCannotOpen);
    output_.emplace(std::move(*output));
  } else {
    auto input = platform::File::open_read(line_.file);
    if (!input) return error(cannot, kFloskarCannotOpen);
    input_ = std::move(*input);
  }
  return kFloskarDone;
}

int Floskar::check_image() {
  const std::string not_image = "File " + line_.file + " is no diskette image.";
  ByteVector sector(kSectorSize);
  if (!input_.seek(static_cast<std::int64_t>(kImageSystemSectorOffset))) return error(not_image, kFloskarNotAnImage);
  auto got = input_.read_some(sector);
  if (!got || *got < kSectorSize) return error(not_image, kFloskarNotAnImage);
  trdos::SysInfo info = trdos::sys_info_of_system_sector(sector);
  if (info.idtrdos != trdos::kTrdosId) return error(not_image, kFloskarNotAnImage);

  trdos::DiskGeometry image = trdos::geometry_of(info.sides);
  streams_.out("Information from the Image-File\n");
  streams_.out("Disk label   : " + label_text(info) + "\n");
  streams_.out("Tracks       : " + std::to_string(image.cylinders) + "\n");
  streams_.out("Sectors/Track: " + std::to_string(kSectorsPerTrack) + "\n");
  streams_.out("Sides        : " + std::to_string(image.sides) + "\n");
  streams_.out("\n");
  if (image.cylinders != floppy_.cylinders || image.sides != floppy_.sides)
    return error("Source File and Destination Disk have different formats.", kFloskarGeometry);

  if (!input_.seek(0)) return error("Error reading from File " + line_.file, kFloskarReadFailed);
  probe_.reset();  // its 256 bytes go back to the budget before the cylinder buffers
  return kFloskarDone;
}

int Floskar::copy() {
  int last = allocate_cylinder_buffers(floppy_.cylinders - 1, floppy_.sides, buffers_);
  batch_ = static_cast<std::size_t>(last + 1);
  // Without a single buffer nothing could be copied.
  if (batch_ == 0) return error("Not enough Memory.", kFloskarNoMemory);
  const std::size_t buffer_size = buffers_[0]->size();
  streams_.out(std::to_string(batch_ * buffer_size) + " Bytes available for " + std::to_string(batch_) +
               " Cylinders.\n");
  streams_.out("\n");

  const std::size_t cylinders = static_cast<std::size_t>(floppy_.cylinders);
  for (std::size_t c = 0; c < cylinders;) {
    if (auto status = check_break("User abort.")) return *status;
    std::size_t n = std::min(batch_, cylinders - c);
    int status = line_.to_file ? copy_to_file(c, n) : copy_to_diskette(c, n);
    if (status != kFloskarDone) return status;
    c += n;
  }
  return kFloskarDone;
}

int Floskar::copy_to_file(std::size_t first, std::size_t count) {
  streams_.out("Reading" + field3(count) + " Cylinders from" + field3(first) + " to" + field3(first + count - 1) + " ");
  for (std::size_t i = 0; i < count; ++i) {
    if (auto status = check_break("User abort. Partial file " + line_.file + " erased.")) return *status;
    // A sector the user chose to ignore then reads as zeros, never as the bytes of the
    // cylinder this buffer held in the batch before.
    std::fill(buffers_[i]->buffer().begin(), buffers_[i]->buffer().end(), Byte{0});
    if (buffers_[i]->read_cylinder(diskette_, static_cast<int>(first + i), line_.drive, handler_) ==
        TransferOutcome::aborted)
      return kFloskarAbort;
  }
  streams_.out("- Writing to File " + line_.file + "\n");
  for (std::size_t i = 0; i < count; ++i) {
    auto written = output_->write(buffers_[i]->buffer());
    if (written) continue;
    if (written.error() == ImageWriteError::disk_full) return error("Disk Full - File: " + line_.file, kFloskarDiskFull);
    return error("Error writing to file " + line_.file, kFloskarWriteFailed);
  }
  return kFloskarDone;
}

int Floskar::copy_to_diskette(std::size_t first, std::size_t count) {
  streams_.out("Reading from file " + line_.file + " ");
  for (std::size_t i = 0; i < count; ++i) {
    MutableByteSpan bytes = buffers_[i]->buffer();
    auto got = input_.read_some(bytes);
    if (!got || *got < bytes.size()) return error("Error reading from File " + line_.file, kFloskarReadFailed);
  }
  streams_.out("- Writing" + field3(count) + " Cylinders from" + field3(first) + " to" + field3(first + count - 1) +
               "\n");
  for (std::size_t i = 0; i < count; ++i) {
    if (auto status = check_break("User abort.")) return *status;
    if (buffers_[i]->write_cylinder(diskette_, static_cast<int>(first + i), line_.drive, handler_) ==
        TransferOutcome::aborted)
      return kFloskarAbort;
  }
  return kFloskarDone;
}

int Floskar::finish() {
  if (line_.to_file) {
    auto committed = output_->commit();
    if (!committed) {
      if (committed.error() == ImageWriteError::disk_full)
        return error("Disk Full - File: " + line_.file, kFloskarDiskFull);
      return error("Error writing to file " + line_.file, kFloskarWriteFailed);
    }
  } else {
    (void)input_.close();  // read only: nothing can be lost
  }
  streams_.flush();
  return kFloskarDone;
}

}  // namespace

int run_floskar(const std::vector<std::string>& args, Diskette& diskette, const FloskarConsole& console) {
  int status = Floskar(diskette, console).run(args);
  console.streams.flush();
  return status;
}

}  // namespace zx::floppy
