// quorra: extracts every file of a TR-DOS disk image into TAP files, all into one TAP
// file or each into a TAP file of its own.
//
//   quorra [-switches] disk_image[.TRD] [TAP_file_name[.TAP]]

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/file.h"
#include "platform/names.h"
#include "platform/program.h"
#include "trdos/to_tape.h"
#include "trdos/volume.h"

namespace {

using zx::ByteSpan;
using zx::fail;
using zx::platform::File;
using zx::trdos::DirEntry;
using zx::trdos::ExtractError;
using zx::trdos::ExtractStatus;

// Exit codes.
constexpr int kExitOk = 0;
constexpr int kExitImageOpen = 1;
constexpr int kExitTapCreate = 2;
constexpr int kExitNotTrdos = 3;
constexpr int kExitImageRead = 4;
constexpr int kExitTapWrite = 5;
constexpr int kExitTooLongForTape = 6;
constexpr int kExitNoMemory = 7;

const char* const kUsage[] = {
    "\tUsage   : quorra [-switches] disk_image[.TRD] [TAP_file_name[.TAP]]\n",
    "\tFunction: Extracting of files from TR-DOS disk image file\n",
    "\t          to separate files or single file in .TAP format\n",
    "\t          TRD extension of the disk image file is optional\n",
    "\t          If second filename is present, output to single TAP\n",
    "\t          is performed; TAP extension is optional, too\n",
    "\tSwitches: h ... disables headerless discerning\n",
    "\t          s ... disables autostart of BASIC programs\n",
    "\tSwitches are optional, case insensitive, can be grouped together\n",
    "\tExamples: quorra -s programs.trd\n",
    "\t          quorra programs.trd programs\n",
};

struct CommandLine {
  zx::trdos::ExtractOptions options;
  std::optional<std::string> image;
  std::optional<std::string> tap;  // single mode when given
};

// quorra's extension rule for an argument: a name that ends in the extension (in any
// case) or has none follows the default-extension rule; in any other name everything
// from the first "." of its last component on becomes "." + extension ("demo.001"
// gives "demo.trd").
std::string with_extension(std::string_view argument, std::string_view extension, zx::platform::NameUse use) {
  if (auto named = zx::platform::with_default_extension(argument, extension, use)) return *named;
  std::size_t slash = argument.rfind('/');
  std::size_t component = slash == std::string_view::npos ? 0 : slash + 1;
  std::size_t dot = argument.find('.', component);
  return std::string(argument.substr(0, dot)) + "." + std::string(extension);
}

CommandLine parse(int argc, char** argv) {
  CommandLine line;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    for (const char* c = argv[i] + 1; *c != '\0'; ++c) {
      if (*c == 'h' || *c == 'H') line.options.discern_headerless = false;
      if (*c == 's' || *c == 'S') line.options.basic_autostart = false;
    }
  }
  if (i < argc) line.image = with_extension(argv[i++], "trd", zx::platform::NameUse::read);
  if (i < argc) line.tap = with_extension(argv[i], "tap", zx::platform::NameUse::write);
  return line;
}

// The console showed name bytes in its code page, control bytes as glyphs; the same
// characters in UTF-8 here, so that no byte of a name can act as a terminal control.
std::string shown(std::string_view bytes) { return zx::console::cp437_glyphs_to_utf8(bytes); }

void report_written(const DirEntry& entry, const std::string& tap_name) {
  std::string type(1, static_cast<char>(entry.d.type));
  zx::console::print("Written: file \"%s<%s>\" into TAP file %s\n", shown(zx::trdos::display_name(entry.d.fname)).c_str(),
                     shown(type).c_str(), tap_name.c_str());
}

// Opens a TAP file for writing, refusing to empty the disk image itself (under any name:
// a link to it included).
ExtractStatus create_tap(const std::string& name, const zx::platform::SourceSet& sources, File& into) {
  if (sources.source_at(name)) return fail(ExtractError::tap_is_image);
  auto created = File::create(name);
  if (!created) return fail(ExtractError::tap_create_failed);
  into = std::move(*created);
  return {};
}

ExtractStatus write_tap(File& file, ByteSpan blocks) {
  if (!file.write_all(blocks)) return fail(ExtractError::tap_write_failed);
  return {};
}

// Single mode: one TAP file, created before the image is examined, for every entry.
class SingleTap : public zx::trdos::ExtractSink {
 public:
  SingleTap(std::string name, File file) : name_(std::move(name)), file_(std::move(file)) {}
  const std::string& name() const { return name_; }
  ExtractStatus begin_entry(const DirEntry&) override { return {}; }
  ExtractStatus write_blocks(ByteSpan blocks) override { return write_tap(file_, blocks); }
  ExtractStatus end_entry(const DirEntry& entry) override {
    report_written(entry, name_);
    return {};
  }
  ExtractStatus close() {
    if (!file_.close()) return fail(ExtractError::tap_write_failed);
    return {};
  }

 private:
  std::string name_;
  File file_;
};

// Separate mode: each entry gets a TAP file named after it in the current directory.
class SeparateTaps : public zx::trdos::ExtractSink {
 public:
  explicit SeparateTaps(const zx::platform::SourceSet& sources) : sources_(sources) {}
  const std::string& name() const { return name_; }
  ExtractStatus begin_entry(const DirEntry& entry) override {
    name_ = zx::trdos::separate_tap_name(entry.d.fname);
    return create_tap(name_, sources_, file_);
  }
  ExtractStatus write_blocks(ByteSpan blocks) override { return write_tap(file_, blocks); }
  ExtractStatus end_entry(const DirEntry& entry) override {
    if (!file_.close()) return fail(ExtractError::tap_write_failed);
    report_written(entry, name_);
    return {};
  }

 private:
  const zx::platform::SourceSet& sources_;
  std::string name_;
  File file_;
};

int report(ExtractError error, const std::string& image, const std::string& tap) {
  switch (error) {
    case ExtractError::not_trdos:
      zx::console::print("\tFile %s is not a valid Betadisk image file!\n", image.c_str());
      return kExitNotTrdos;
    case ExtractError::read_failed:
      zx::console::print("\tError while reading from image file %s!\n", image.c_str());
      return kExitImageRead;
    case ExtractError::out_of_memory:
      zx::console::write("\tOut of memory!\n");
      return kExitNoMemory;
    case ExtractError::too_long_for_tape:
      zx::console::print("\tA file of image file %s is too long for a TAP block!\n", image.c_str());
      return kExitTooLongForTape;
    case ExtractError::tap_create_failed:
      zx::console::print("\tTAP file %s cannot be opened for writing!\n", tap.c_str());
      return kExitTapCreate;
    case ExtractError::tap_is_image:
      zx::console::print("\tTAP file %s is the disk image file itself!\n", tap.c_str());
      return kExitTapCreate;
    case ExtractError::tap_write_failed:
      zx::console::print("\tError while writing to TAP file %s!\n", tap.c_str());
      return kExitTapWrite;
  }
  return kExitImageRead;
}

int run(int argc, char** argv) {
  zx::console::write("\nquorra v1.00 (11.1.1997) - TR-DOS disk image to TAP extractor\n");
  CommandLine line = parse(argc, argv);
  if (!line.image) {
    for (const char* text : kUsage) zx::console::write(text);
    return kExitOk;
  }
  const std::string& image_name = *line.image;
  auto image = File::open_read(image_name);
  if (!image) {
    zx::console::print("\tDisk image file %s cannot be opened for reading!\n", image_name.c_str());
    return kExitImageOpen;
  }
  zx::platform::SourceSet sources;
  sources.add(*image, image_name);
  zx::trdos::Volume volume(*image, zx::trdos::kTrdImageBase);

  if (line.tap) {
    File tap_file;
    if (auto created = create_tap(*line.tap, sources, tap_file); !created) {
      return report(created.error(), image_name, *line.tap);
    }
    SingleTap sink(*line.tap, std::move(tap_file));
    ExtractStatus done = zx::trdos::extract_volume(volume, sink, line.options);
    if (done) done = sink.close();
    return done ? kExitOk : report(done.error(), image_name, sink.name());
  }
  SeparateTaps sink(sources);
  ExtractStatus done = zx::trdos::extract_volume(volume, sink, line.options);
  return done ? kExitOk : report(done.error(), image_name, sink.name());
}

}  // namespace

int main(int argc, char** argv) {
  zx::platform::start_program();
  int status = run(argc, argv);
  zx::console::flush();
  return status;
}
