// Fuzzes zxferry convert as the command runs it: the input, under a name that may break a
// tie (chosen by its last byte), converted to every target, with loops kept and with
// loops expanded, through a file system held in memory so that nothing is written to
// disk (a WAV file goes into a memory file, which libsndfile can seek in).
//
// Tape sound lasts as long as the tape plays: every block brings seconds of pilot tone
// and pause, so a few kilobytes of tiny blocks play for hours. The sound targets are
// tried, at the lowest rate, on inputs that the renderer plays within a few minutes (or
// refuses outright), so that each input is done in the fuzzer's time; the tape and disk
// targets take any.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/render.h"
#include "zxferry/commands.h"

namespace {

using namespace zx;
using namespace zx::ferry;

// One input file and nothing else: the current directory exists, every output is
// taken in and forgotten, after every byte of it has been looked at.
class MemoryFiles final : public FileSystem {
 public:
  MemoryFiles(std::string input, ByteSpan bytes) : input_(std::move(input)), bytes_(bytes) {}

  FileStatus status(const std::string& path) override {
    FileStatus status;
    if (path == input_) {
      status.kind = FileKind::regular;
      status.size = bytes_.size();
      status.identity = {1, 1};
    } else if (path == ".") {
      status.kind = FileKind::directory;
      status.identity = {1, 2};
    }
    return status;
  }
  Result<std::vector<std::string>, std::string> list_directory(const std::string& path) override {
    if (path == ".") return std::vector<std::string>{input_};
    return fail(std::string("No such file or directory"));
  }
  Result<InputFile, std::string> open_input(const std::string& path) override {
    if (path != input_) return fail(std::string("No such file or directory"));
    return InputFile(ByteVector(bytes_.begin(), bytes_.end()));
  }
  Status<std::string> write_output(const std::string&, const std::vector<ByteSpan>& pieces,
                                   const OutputOptions&) override {
    for (ByteSpan piece : pieces) look_at(piece);
    return {};
  }
  Status<std::string> write_output_with(const std::string&, const OutputFill& fill, const OutputOptions&) override {
    const int fd = ::memfd_create("zxferry-output", MFD_CLOEXEC);
    if (fd < 0) return fail(std::string("cannot make a memory file"));
    Status<std::string> filled = fill(fd);
    if (filled && ::lseek(fd, 0, SEEK_SET) == 0) {
      Byte block[4096];
      ssize_t n = 0;
      while ((n = ::read(fd, block, sizeof block)) > 0) look_at(ByteSpan(block, static_cast<std::size_t>(n)));
    }
    ::close(fd);
    return filled;
  }
  Status<std::string> make_directories(const std::string&) override { return {}; }
  Result<std::vector<Result<std::string, std::string>>, std::string> write_new_files(
      const std::string&, const std::vector<NamedFile>& files) override {
    std::vector<Result<std::string, std::string>> written;
    for (const NamedFile& f : files) {
      look_at(f.bytes);
      written.push_back(f.name);
    }
    return written;
  }

 private:
  // Reads every byte, so that a piece viewing freed or foreign memory shows.
  void look_at(ByteSpan bytes) {
    for (Byte b : bytes) sum_ = static_cast<Byte>(sum_ + b);
  }
  std::string input_;
  ByteSpan bytes_;
  Byte sum_ = 0;
};

class NoSound final : public audio::PulseSink {
 public:
  void put(const audio::Pulse&) override {}
};

// Whether the tape plays for a few minutes at most, or is refused for another reason
// than its length: the renderer's own limits, lowered, say so without making a sound.
bool plays_briefly(ByteSpan bytes) {
  audio::RenderOptions brief;
  brief.max_tstates = std::uint64_t{3} * 60 * audio::kTstatesPerSecond;
  brief.max_blocks_played = 1u << 14;
  NoSound sink;
  auto played = audio::render_tape(bytes, audio::tape_kind_of(bytes), sink, brief);
  return played || played.error().find("(max_") == std::string::npos;
}

// A report that keeps nothing.
class Silent final : public Report {
 public:
  void data(std::string_view) override {}
  void message(std::string_view) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteSpan bytes(data, size);
  static const char* const kNames[] = {"in", "in.tap", "in.$C", "in.scr"};
  const std::string input = kNames[size == 0 ? 0 : data[size - 1] % 4];
  static const char* const kTargets[] = {"tap", "tzx", "trd", "scl", "fdi", "hobeta", "scr", "wav", "csw", "pzx"};
  static const std::string kSoundTargets = " wav csw pzx ";
  const bool sound = plays_briefly(bytes);
  for (bool expand_loops : {false, true}) {
    for (const char* target : kTargets) {
      if (!sound && kSoundTargets.find(std::string(" ") + target + " ") != std::string::npos) continue;
      MemoryFiles files(input, bytes);
      Silent report;
      ConvertArgs args;
      args.inputs = {input};
      args.to = target;
      args.output = std::string("out.") + target;
      args.common.jobs = 1;
      args.options.expand_loops = expand_loops;
      args.options.sample_rate = 8000;
      args.options.sample_bits = 8;
      (void)run_convert(args, files, report);
    }
  }
  return 0;
}
