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
#include "archive/member_decoding.h"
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

struct Run {
  std::optional<StopReason> stop;  // why the run stopped early
  bool unverified = false;         // a member could not be verified
  std::string error_name;          // the %s of the error message
};

// What the run does with each member, in archive order: its lines, and in extract mode
// its file.
class MemberHandler {
 public:
  MemberHandler(Mode mode, const KrattleReader& reader) : mode_(mode), reader_(reader) {}

  // False when the run must stop here (result.stop tells why).
  bool handle(const QueuedMember& queued, Run& result) {
    const Member& member = queued.member;
    if (first_) {
      console::write("\nKrattle archive: " + reader_.archive_display_name() + "\n\n");
      first_ = false;
    }

    if (mode_ == Mode::view) {
      if (!heading_printed_) {
        console::write(listing_heading());
        heading_printed_ = true;
      }
      console::write(listing_row(member));
      totals_.add(member);
      return true;
    }

    const MemberCheck check = queued.checked.check;
    if (check == MemberCheck::unknown_method) {
      console::write("Warning: unknown compression method for " + member.display_name + " (skipping)\n");
      return true;
    }

    if (mode_ == Mode::test) {
      console::write("Testing: " + member.display_name);
    } else {
      console::write((member.header.method == kMethodStored ? "Extracting: " : " Exploding: ") + member.display_name);
    }

    switch (check) {
      case MemberCheck::no_memory:
        console::write("  error: no memory to process\n");
        result.unverified = true;
        return true;
      case MemberCheck::corrupted:
        console::write("  error: corrupted data\n");
        result.unverified = true;
        return true;
      case MemberCheck::crc_mismatch:
        console::write("  error: file fails CRC check\n");
        result.unverified = true;
        return true;
      case MemberCheck::unknown_method:
      case MemberCheck::verified:
        break;
    }
    if (mode_ == Mode::test) {
      console::write("   OK\n");
      return true;
    }

    OutputFile output = create_output(member);
    if (!output.name) {
      console::write("   Can't save: too popular file name... ;)\n");
      return true;
    }
    console::write("  ->  " + *output.name);
    if (!output.file || !save_member(*output.file, *output.name, member, queued.checked.body)) {
      result.stop = StopReason{Stop::cannot_create};
      result.error_name = *output.name;
      return false;
    }
    console::write("\n");
    return true;
  }

  // The listing's totals, once it is done.
  void finish() const {
    if (heading_printed_) console::write(totals_.line());
  }

 private:
  Mode mode_;
  const KrattleReader& reader_;
  ListingTotals totals_;
  bool heading_printed_ = false;
  bool first_ = true;
};

// The members after the one being handled are read and decoded ahead, on other threads
// where there are processors and memory for them.
Run run(const Options& options, const ArchiveName& archive, Buffers& buffers) {
  FileVolumes volumes;
  // Members are read into the buffers of the decoding slots, never into the reader's own.
  KrattleReader reader(volumes, archive.name, archive.mode, MutableByteSpan{});
  Exploder exploder;  // keeps each configuration's tables for the members after
  const bool decode = options.mode != Mode::view;
  DecodeAhead ahead(exploder, buffers.packed, buffers.unpacked, decode ? std::nullopt : std::optional<unsigned>(0));
  MemberHandler handler(options.mode, reader);
  Run result;
  std::optional<ReadResult> stopped =
      read_in_order(reader, ahead, decode, [&](const QueuedMember& member) { return handler.handle(member, result); });
  if (stopped && *stopped != ReadResult::end) {
    result.stop = StopReason{Stop::reader, *stopped};
    result.error_name = reader.archive_name();
  }

  handler.finish();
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
