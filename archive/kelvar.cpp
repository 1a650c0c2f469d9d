// kelvar: lists, tests and extracts Krattle archives.
//
//   kelvar [options] filename[.$z]
//     -v  list the members        -t  decompress and check every member, write nothing
//   Without options every member is extracted into the current directory as a Hobeta file.
//
// Exit status: 0 the archive was read to its end; 1..8 the archive-level errors below;
// 9 the archive was read to its end but a member could not be verified (CRC mismatch,
// corrupted data, no memory to decode it); 255 the usage text.

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "archive/implode.h"
#include "archive/kelvar_names.h"
#include "archive/krattle.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/program.h"

namespace {

using namespace zx;
using namespace zx::archive;

constexpr const char* kBanner = "kelvar - Krattle archive extractor (zxferry)\n";
constexpr const char* kUsage =
    "\nUsage:  kelvar [options] filename[.$z]\n\n Valid options are:\n-v       View archive contents\n"
    "-t       Test archive integrity\n";

constexpr int kExitUsage = 255;
// The reader's stops.
constexpr int kExitCannotOpen = 1;
constexpr int kExitInvalidHobeta = 2;
constexpr int kExitUnexpectedEnd = 3;
constexpr int kExitMissingVolume = 4;
constexpr int kExitTooManyVolumes = 5;
constexpr int kExitNotKrattle = 6;
constexpr int kExitNoMemory = 7;
constexpr int kExitCannotCreate = 8;
constexpr int kExitUnverified = 9;

enum class Mode { extract, test, view };

struct Options {
  Mode mode = Mode::extract;
  std::string archive;
};

// Only the character after '-' counts, in either case; -v wins over -t.
std::optional<Options> parse_arguments(int argc, char** argv) {
  Options options;
  bool view = false;
  bool test = false;
  bool have_name = false;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (!argument.empty() && argument[0] == '-') {
      char option = argument.size() > 1 ? argument[1] : '\0';
      if (option == 'v' || option == 'V') {
        view = true;
      } else if (option == 't' || option == 'T') {
        test = true;
      } else {
        return std::nullopt;
      }
    } else {
      if (have_name) return std::nullopt;
      options.archive = argument;
      have_name = true;
    }
  }
  if (!have_name) return std::nullopt;
  options.mode = view ? Mode::view : test ? Mode::test : Mode::extract;
  return options;
}

// Why a run stops: an error of the archive reader, or one of kelvar's own.
enum class Stop { reader, no_memory, cannot_create };

struct StopReason {
  Stop kind = Stop::reader;
  ReadResult read = ReadResult::cannot_open;  // for Stop::reader
};

// kelvar's exit code for each way the reader stops it.
int exit_code_of(ReadResult read) {
  switch (read) {
    case ReadResult::cannot_open: return kExitCannotOpen;
    case ReadResult::invalid_hobeta: return kExitInvalidHobeta;
    case ReadResult::unexpected_end: return kExitUnexpectedEnd;
    case ReadResult::missing_volume: return kExitMissingVolume;
    case ReadResult::too_many_volumes: return kExitTooManyVolumes;
    case ReadResult::not_krattle: return kExitNotKrattle;
    case ReadResult::volume_opened:
    case ReadResult::done:
    case ReadResult::end: break;  // not errors: never a reason to stop
  }
  return 0;
}

int exit_code_of(const StopReason& reason) {
  switch (reason.kind) {
    case Stop::reader: return exit_code_of(reason.read);
    case Stop::no_memory: return kExitNoMemory;
    case Stop::cannot_create: return kExitCannotCreate;
  }
  return kExitCannotCreate;
}

// The message of an error that stops the run; name fills its %s.
std::string error_message(const StopReason& reason, const std::string& name) {
  switch (reason.kind) {
    case Stop::no_memory: return "insufficient memory";
    case Stop::cannot_create: return "can't create " + name + " (disk is fool?)";
    case Stop::reader: break;
  }
  switch (reason.read) {
    case ReadResult::cannot_open: return "can't open archive " + name;
    case ReadResult::invalid_hobeta: return "invalid Hobeta file " + name;
    case ReadResult::unexpected_end: return "unexpected archive end";
    case ReadResult::missing_volume: return "probably missing volume " + name;
    case ReadResult::too_many_volumes: return "too long archive (10 volumes max!)";
    case ReadResult::not_krattle: return name + " isn't a Krattle archive!";
    case ReadResult::volume_opened:
    case ReadResult::done:
    case ReadResult::end: break;  // not errors: never a reason to stop
  }
  return "can't open archive " + name;
}

int stop_with(const StopReason& reason, const std::string& name) {
  console::write("\nError: " + error_message(reason, name) + "\n");
  return exit_code_of(reason);
}

// The two buffers of the run, taken from the memory budget.
class Buffers {
 public:
  bool allocate() {
    if (!platform::reserve_memory(kBufferSize)) return false;
    if (!platform::reserve_memory(kBufferSize)) {
      platform::release_memory(kBufferSize);
      return false;
    }
    reserved_ = 2 * kBufferSize;
    packed.assign(kBufferSize, 0);
    unpacked.assign(kBufferSize, 0);
    return true;
  }
  ~Buffers() {
    if (reserved_ > 0) platform::release_memory(reserved_);
  }

  ByteVector packed;
  ByteVector unpacked;

 private:
  std::size_t reserved_ = 0;
};

// The output file of a member: created under the first free name, or why not.
struct OutputFile {
  std::optional<std::string> name;  // none: all 37 names are taken
  std::optional<platform::File> file;  // none with a name: that name cannot be created
};

// Creates the member's file under the first name that nothing has (a file, a directory,
// a link that leads nowhere). Each name is tried by creating it exclusively, so a name
// is looked at with one system call, and no existing file (an archive volume under
// another name included) is ever written over.
OutputFile create_output(const Member& member) {
  OutputFile output;
  output.name = choose_output_name(output_base_name(member.display_name), [&](const std::string& name) {
    auto file = platform::File::create_new(name);
    if (file) {
      output.file = std::move(*file);
      return false;
    }
    return file.error().sys_errno == EEXIST;  // taken; any other failure ends the search
  });
  return output;
}

// Writes an extracted member: its Hobeta header, then its body. A file that cannot be
// written completely is removed again; false then.
bool save_member(platform::File& file, const std::string& name, const Member& member, ByteSpan body) {
  bool written = file.write_all(member.output_header, body).ok();
  bool closed = file.close().ok();
  if (written && closed) return true;
  (void)platform::remove_file(name);
  return false;
}

// The body of an Implode member in the unpacked buffer: the decoder wrote its first
// `produced` bytes; whatever of the body lies past them is cleared, so no byte of an
// earlier member reaches this one's file.
ByteSpan imploded_body(MutableByteSpan unpacked, std::size_t produced, std::size_t body_size) {
  if (produced < body_size) {
    std::fill(unpacked.begin() + static_cast<std::ptrdiff_t>(produced),
              unpacked.begin() + static_cast<std::ptrdiff_t>(body_size), Byte{0});
  }
  return unpacked;
}

struct Run {
  std::optional<StopReason> stop;  // why the run stopped early
  bool unverified = false;         // a member could not be verified
  std::string error_name;          // the %s of the error message
};

Run run(const Options& options, const ArchiveName& archive, Buffers& buffers) {
  FileVolumes volumes;
  KrattleReader reader(volumes, archive.name, archive.mode, buffers.packed);
  Exploder exploder;  // keeps each configuration's tables for the members after
  ListingTotals totals;
  bool heading_printed = false;
  bool first = true;
  Run result;

  for (;;) {
    Member member;
    ReadResult read = reader.next_member(member);
    if (read != ReadResult::done) {
      if (read != ReadResult::end) {
        result.stop = StopReason{Stop::reader, read};
        result.error_name = reader.archive_name();
      }
      break;
    }
    if (first) {
      console::write("\nKrattle archive: " + reader.archive_display_name() + "\n\n");
      first = false;
    }

    if (options.mode == Mode::view) {
      if (!heading_printed) {
        console::write(listing_heading());
        heading_printed = true;
      }
      console::write(listing_row(member));
      totals.add(member);
      continue;
    }

    const Byte method = member.header.method;
    if (method != kMethodStored && method != kMethodImplode) {
      console::write("Warning: unknown compression method for " + member.display_name + " (skipping)\n");
      continue;
    }

    if (options.mode == Mode::test) {
      console::write("Testing: " + member.display_name);
    } else {
      console::write((method == kMethodStored ? "Extracting: " : " Exploding: ") + member.display_name);
    }

    ByteSpan data = buffers.packed;
    if (method == kMethodImplode) {
      ImplodeConfig config = choose_configuration(member.is_text(), member.unpacked_size);
      ExplodeOutcome outcome = exploder.explode(buffers.packed, config, member.unpacked_size, buffers.unpacked);
      if (outcome.result != ExplodeResult::success) {
        console::write(outcome.result == ExplodeResult::no_memory ? "  error: no memory to process"
                                                                  : "  error: corrupted data");
        console::write("\n");
        result.unverified = true;
        continue;
      }
      data = imploded_body(buffers.unpacked, outcome.produced, member.body_size);
    }

    if (!crc_check(member, data)) {
      console::write("  error: file fails CRC check\n");
      result.unverified = true;
      continue;
    }
    if (options.mode == Mode::test) {
      console::write("   OK\n");
      continue;
    }

    OutputFile output = create_output(member);
    if (!output.name) {
      console::write("   Can't save: too popular file name... ;)\n");
      continue;
    }
    console::write("  ->  " + *output.name);
    if (!output.file || !save_member(*output.file, *output.name, member, data.first(member.body_size))) {
      result.stop = StopReason{Stop::cannot_create};
      result.error_name = *output.name;
      break;
    }
    console::write("\n");
  }

  if (heading_printed) console::write(totals.line());
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  zx::platform::start_program();
  console::write(kBanner);
  std::optional<Options> options = parse_arguments(argc, argv);
  if (!options) {
    console::write(kUsage);
    return kExitUsage;
  }

  auto archive = resolve_archive_name(options->archive,
                                      [](const std::string& name) { return platform::File::open_read(name).ok(); });
  if (!archive) return stop_with(StopReason{Stop::reader, ReadResult::cannot_open}, archive.error());

  Buffers buffers;
  if (!buffers.allocate()) return stop_with(StopReason{Stop::no_memory}, "");

  Run result = run(*options, *archive, buffers);
  if (result.stop) return stop_with(*result.stop, result.error_name);
  return result.unverified ? kExitUnverified : 0;
}
