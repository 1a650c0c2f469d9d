// joskin: converts every tape file of the TAP and 000 files in one directory into a
// numbered Hobeta file (trdos_00.$B, trdos_01.$C, ...) in another directory.
//
// The two directories are asked for on the console; an empty answer is the current
// directory. The first failed test of a tape file ends the whole run ("Program
// aborted.", status 1); a failing file operation ends it with the I/O error report.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hobeta/hobeta.h"
#include "hobeta/tape_files.h"
#include "platform/console.h"
#include "platform/dirsearch.h"
#include "platform/file.h"
#include "platform/io_error.h"
#include "platform/program.h"

namespace {

using namespace zx;
using hobeta::InputKind;
using hobeta::TapeFault;

constexpr std::string_view kRule = "=================================================\n";
constexpr std::string_view kTitle = "I    TAP & 000 to HOBETA converter.  zxferry    I\n";

// Why a run ends early: a message inside the program's error frame, or a failed file
// operation on the named file.
struct RunError {
  std::string message;       // empty for an I/O error
  platform::IoError io{};
  std::string name;
};

RunError message_error(std::string message) { return RunError{std::move(message), {}, {}}; }
RunError io_failure(const platform::IoError& io, std::string name) { return RunError{{}, io, std::move(name)}; }

std::string fault_text(TapeFault fault) {
  switch (fault) {
    case TapeFault::signature: return "File signature [00] expected.";
    case TapeFault::header_flag: return "Non-standart sync-byte. [00] expected..";
    case TapeFault::checksum: return "Checksum is wrohg.";
    case TapeFault::unknown_type: return "Unknown block type.";
    case TapeFault::too_long: return "File too long.";
    case TapeFault::data_flag: return "Non-standart sync-byte. [FF] expected.";
    case TapeFault::io: break;
  }
  return {};
}

RunError from_read(const hobeta::ReadError& error, const std::string& path) {
  if (error.fault == TapeFault::io) return io_failure(error.io, path);
  return message_error(fault_text(error.fault));
}

// A tape name as the PC showed it: every byte as its code page 437 glyph, so that no
// name byte can act as a terminal control.
std::string shown_name(const std::array<Byte, tape::kTapeNameSize>& name) {
  return console::cp437_glyphs_to_utf8(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
}

// trdos_00 to trdos_99; the two digits count across the whole run.
class OutputNames {
 public:
  bool used_up() const { return next_ >= kCount; }
  std::string name(Byte type_letter) const {
    std::string name = "trdos_00.$X";
    name[6] = static_cast<char>('0' + next_ / 10);
    name[7] = static_cast<char>('0' + next_ % 10);
    name[10] = static_cast<char>(type_letter);
    return name;
  }
  void advance() { ++next_; }

 private:
  static constexpr int kCount = 100;
  int next_ = 0;
};

std::string in_directory(const std::string& directory, const std::string& name) {
  return directory.empty() ? name : directory + "/" + name;
}

struct Run {
  std::string target;
  platform::SourceSet inputs;  // every file of the walk that is read, by identity
  OutputNames names;
};

// An output that already exists may be a link to one of the inputs: creating it would
// empty that input.
bool names_an_input(const Run& run, const std::string& out_path) { return run.inputs.source_at(out_path).has_value(); }

Status<RunError> write_hobeta(Run& run, Byte type_letter, ByteSpan bytes) {
  if (run.names.used_up()) return fail(message_error("No output name left after trdos_99."));
  std::string out_name = run.names.name(type_letter);
  console::write("<" + out_name + "> - ");
  std::string out_path = in_directory(run.target, out_name);
  if (names_an_input(run, out_path)) return fail(message_error("Output file " + out_path + " is an input file."));

  auto file = platform::File::create(out_path);
  if (!file) return fail(io_failure(file.error(), out_path));
  if (auto written = file->write_all(bytes); !written) return fail(io_failure(written.error(), out_path));
  if (auto closed = file->close(); !closed) return fail(io_failure(closed.error(), out_path));
  run.names.advance();
  return {};
}

Status<RunError> convert_file(Run& run, const std::string& path, InputKind kind) {
  auto file = platform::File::open_read(path);
  if (!file) return fail(io_failure(file.error(), path));
  platform::BufferedReader buffered(*file);
  hobeta::TapeFileReader reader(kind, platform::read_some_from(buffered));

  for (;;) {
    auto step = reader.next_header();
    if (!step) return fail(from_read(step.error(), path));
    if (*step == hobeta::Step::end) break;
    if (*step == hobeta::Step::headerless_tail) {
      console::write("  I- Another header not found. Tail of file skipped.\n");
      break;
    }

    const tape::TapeHeader& header = reader.header();
    console::write("  I- <" + shown_name(header.name));
    std::optional<Byte> letter = hobeta::hobeta_type_letter(header.type);
    if (!letter) return fail(message_error(fault_text(TapeFault::unknown_type)));
    console::write(*letter == 'C' ? ".C> - " : ".B> - ");

    if (auto data = reader.read_data(); !data) return fail(from_read(data.error(), path));
    auto hobeta_file = hobeta::hobeta_from_tape(header, reader.data());
    if (!hobeta_file) return fail(message_error(fault_text(hobeta_file.error())));
    ZX_TRY(write_hobeta(run, *letter, *hobeta_file));
    // A 000 file's reports run on in one line.
    console::write(kind == InputKind::tap ? "ok.\n" : "ok.");
  }
  return {};
}

const char* kind_label(InputKind kind) {
  switch (kind) {
    case InputKind::tap: return "[TAP]\n";
    case InputKind::zero_file: return "[000]\n";
    case InputKind::other: break;
  }
  return " Unknown format !\n";
}

Status<RunError> walk(Run& run, const std::string& source) {
  // A directory that cannot be searched has no entries to report.
  auto found = platform::find_files(in_directory(source, "*.*"), platform::EntryKinds::regular_files_and_dirs);
  if (!found) return {};
  std::vector<platform::DirEntry> files;
  for (platform::DirEntry& entry : *found) {
    if (entry.is_directory) continue;
    entry.path = in_directory(source, entry.name);
    if (hobeta::input_kind(entry.name) != InputKind::other) run.inputs.add(entry.path);
    files.push_back(std::move(entry));
  }
  for (const platform::DirEntry& entry : files) {
    InputKind kind = hobeta::input_kind(entry.name);
    console::write("<" + entry.name + ">-");
    console::write(kind_label(kind));
    if (kind == InputKind::other) continue;
    ZX_TRY(convert_file(run, entry.path, kind));
  }
  return {};
}

// One answer to a prompt. The terminal echoes what the user types; answers from a file
// or pipe are not echoed, as with every prompt of the suite. At the end of input the
// prompt's line is ended before the program stops.
std::optional<std::string> ask(std::string_view prompt) {
  console::write(prompt);
  std::optional<std::string> answer = console::read_line();
  if (!answer) console::write("\n");
  return answer;
}

}  // namespace

int main() {
  zx::platform::start_program();
  console::write(kRule);
  console::write(kTitle);
  console::write(kRule);

  // At the end of input nothing is converted.
  std::optional<std::string> source = ask("From directory:");
  if (!source) return 1;
  std::optional<std::string> target = ask("  To directory:");
  if (!target) return 1;

  console::write("-------------- Start !!! ------------------------\n");
  Run run;
  run.target = *target;
  if (auto walked = walk(run, *source); !walked) {
    // The report line in progress ends first.
    console::write("\n");
    const RunError& error = walked.error();
    if (error.message.empty()) platform::io_error_exit(error.io, error.name);
    console::write("!!!=== Error: " + error.message + " ===!!!\n");
    console::write("Program aborted.\n");
    return 1;
  }
  console::write("============== End of directory =================\n");
  return 0;
}
