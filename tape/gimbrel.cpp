// gimbrel: converts a TAP file into a TZX tape image of standard speed blocks.
//
//   gimbrel INPUT.TAP [OUTPUT.TZX]
//
// Exit status: 0 after a conversion (a cut-short last block only warns), 1 after the
// usage text and after every error.
#include <string>

#include "platform/console.h"
#include "platform/file.h"
#include "tape/error.h"
#include "tape/gather_writer.h"
#include "tape/input_buffer.h"
#include "tape/routines.h"
#include "tape/tap_to_tzx.h"

namespace zx::tape {
namespace {

int run(int argc, char** argv) {
  console::write("\nSpoolwerk - TAP to TZX Converter v0.11b\n");
  if (argc < 2 || argc > 3) {
    console::write("\nUsage: gimbrel INPUT.TAP [OUTPUT.TZX]\n");
    return 1;
  }
  const std::string input_name = argv[1];
  const std::string output_name = argc == 3 ? std::string(argv[2]) : ChangeFileExtension(input_name, "TZX");

  auto input = platform::File::open_read(input_name);
  if (!input) Error("Input file not found!");
  if (platform::same_file(input_name, output_name)) Error("Input and output are the same file!");
  auto output = platform::File::create(output_name);
  if (!output) Error("Cannot create output file " + output_name + "!");

  auto loaded = load_input(*input);
  if (!loaded) {
    Error(loaded.error() == LoadError::not_enough_memory ? "Not enough memory to load input file!"
                                                         : "Cannot read input file!");
  }

  TapToTzxResult result;
  {
    GatherWriter writer(*output);
    result = convert_tap_to_tzx(loaded->bytes(), writer);
    if (!writer.flush().ok()) Error("Cannot write to output file " + output_name + "!");
  }
  if (!output->close().ok()) Error("Cannot write to output file " + output_name + "!");

  if (result.truncated) {
    console::print("\n-- Warning: Last block at offset %zu runs past the end of the file and was *not* converted!\n",
                   result.truncated_offset);
  }
  console::print("\nSuccesfully converted %zu blocks!\n", result.blocks);
  return 0;
}

}  // namespace
}  // namespace zx::tape

int main(int argc, char** argv) { return zx::tape::run(argc, argv); }
