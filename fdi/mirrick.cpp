// mirrick: converts DOS text files to IS-DOS texts beside them (NAME.is).
#include <string>
#include <vector>

#include "fdi/isdos.h"
#include "platform/checked_io.h"
#include "platform/console.h"
#include "platform/dirsearch.h"
#include "platform/file.h"
#include "platform/io_error.h"
#include "platform/names.h"
#include "platform/program.h"

namespace {

using namespace zx;
using platform::File;

// A source whose extension already is IS (in any case) is its own destination and is
// converted in place; every other source gets its name with the extension "is".
bool converts_in_place(const platform::DirEntry& source) { return platform::has_extension(source.name, "is"); }

std::string destination_of(const platform::DirEntry& source, const std::string& directory) {
  if (converts_in_place(source)) return source.path;
  return platform::join_directory(directory, platform::replace_extension(source.name, "is"));
}

}  // namespace

int main(int argc, char** argv) {
  zx::platform::start_program();
  console::write("\nmirrick, 1996, zxferry\n\n");
  if (argc < 2) {
    console::write("Usage:  mirrick <txt_file>\n\n");
    return 1;
  }
  const std::string pattern = argv[1];
  const std::string directory = platform::split_path(pattern).directory;

  // The whole list is taken before anything is written, and a match that this run has
  // already written is passed over, so a wildcard such as * never converts its own output.
  auto found = platform::find_files(pattern, platform::EntryKinds::regular_files);
  std::vector<platform::DirEntry> matches;
  if (found) matches = std::move(*found);

  // Every text that is converted into another file, by identity: no destination may be
  // one of them under another name (a hard or symbolic link), or it would be destroyed
  // before it is read. An IS text converted in place is its own destination by design;
  // an IS text written over by another source's conversion is that run's output, and
  // passed over below.
  platform::SourceSet texts;
  for (const auto& match : matches)
    if (!converts_in_place(match)) texts.add(match.path);

  platform::SourceSet written;
  for (const auto& match : matches) {
    if (written.source_at(match.path)) continue;
    console::print("Converting file %s:\n", match.name.c_str());

    auto source = File::open_read(match.path);
    if (!source) {
      console::print("\n\nFile %s not found or open error\n", match.path.c_str());
      return 1;
    }
    const std::string target = destination_of(match, directory);
    if (auto text = texts.source_at(target)) {
      console::print("Error create file %s: it is the text %s\n", target.c_str(), text->c_str());
      return 1;
    }
    // In place the file keeps its bytes until they are read; elsewhere it is emptied.
    auto destination = converts_in_place(match) ? File::open_write(target) : File::create(target);
    if (!destination) {
      console::print("Error create file %s\n", target.c_str());
      return 1;
    }

    auto converted = fdi::txt_to_isdos(*source, *destination, fdi::IsdosVariant::plain);
    if (!converted) {
      const auto& error = converted.error();
      if (error.kind == fdi::ConvertError::Kind::read_failed) platform::io_error_exit(error.io, match.path);
      platform::io_error_exit(error.io, target);
    }
    platform::xclose(*destination, target);
    written.add(target);
  }
  console::write("\nOK.\n");
  return 0;
}
