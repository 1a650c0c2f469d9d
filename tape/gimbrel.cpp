// gimbrel: converts a TAP file into a TZX tape image of standard speed blocks.
//
//   gimbrel INPUT.TAP [OUTPUT.TZX]
//
// Exit status: 0 after a conversion (a cut-short last block only warns), 1 after the
// usage text and after every error.
#include <string>

#include "platform/console.h"
#include "platform/file.h"
#include "platform/program.h"
#include "tape/error.h"
#include "tape/gather_writer.h"
#include "tape/converter_start.h"
#include "tape/tap_to_tzx.h"

namespace zx::tape {
namespace {

int run(int argc, char** argv) {
  console::write("\nSpoolwerk - TAP to TZX Converter v0.11b\n");
  auto files = start_converter(argc, argv, "\nUsage: gimbrel INPUT.TAP [OUTPUT.TZX]\n", "TZX");
  if (!files) return 1;
  const std::string& output_name = files->output_name;
  platform::File& output = files->output;

  TapToTzxResult result;
  {
    GatherWriter writer(output);
    result = convert_tap_to_tzx(files->input.bytes(), writer);
    if (!writer.flush().ok()) Error("Cannot write to output file " + output_name + "!");
  }
  if (!output.close().ok()) Error("Cannot write to output file " + output_name + "!");

  if (result.truncated) {
    console::print("\n-- Warning: Last block at offset %zu runs past the end of the file and was *not* converted!\n",
                   result.truncated_offset);
  }
  console::print("\nSuccesfully converted %zu blocks!\n", result.blocks);
  return 0;
}

}  // namespace
}  // namespace zx::tape

int main(int argc, char** argv) {
  zx::platform::start_program();
  return zx::tape::run(argc, argv);
}
