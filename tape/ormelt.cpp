// ormelt: converts a TZX tape image into a TAP file.
//
//   ormelt INPUT.TZX [OUTPUT.TAP]
//
// Exit status: 0 after a conversion (warnings included), 1 after the usage text and
// after every error.
#include <string>

#include "platform/console.h"
#include "platform/file.h"
#include "platform/program.h"
#include "tape/error.h"
#include "tape/gather_writer.h"
#include "tape/converter_start.h"
#include "tape/tzx.h"
#include "tape/tzx_to_tap.h"

namespace zx::tape {
namespace {

struct WarningText {
  TzxWarning flag;
  const char* text;
};

// In the order they are reported.
constexpr WarningText kWarnings[] = {
    {kCustomLoadingConverted, "-- Warning: Custom Loading blocks were converted!\n"},
    {kOver64kNotConverted, "-- Warning: Over 64k long Custom Loading blocks were *not* converted!\n"},
    {kPureToneOrPulses, "-- Warning: Some Pure Tone and/or Sequence of Pulses blocks encountered!\n"},
    {kDataOnlyConverted, "-- Warning: Data Only blocks were converted!\n"},
    {kDirectRecording, "-- Warning: Direct Recording blocks were encountered!\n"},
    {kUnrecognisedBlock, "-- Warning: Some blocks were NOT recognised !\n"},
};

int run(int argc, char** argv) {
  console::write("\nSpoolwerk - TZX to TAP Converter v0.11b\n");
  auto files = start_converter(argc, argv, "\nUsage: ormelt INPUT.TZX [OUTPUT.TAP]\n", "TAP");
  if (!files) return 1;
  const std::string& output_name = files->output_name;
  platform::File& output = files->output;
  ByteSpan file = files->input.bytes();

  auto header = read_tzx_header(file);
  if (!header) Error("File is not in ZXTape format!");
  console::print("\nZXTape file revision %d.%02d\n", header->major, header->minor);
  switch (classify_revision(*header)) {
    case TzxRevision::development:
      Error("Development versions of ZXTape format are not supported!");
    case TzxRevision::newer_major:
      console::write("\n-- Warning: Some blocks may not be recognised and used!\n");
      break;
    case TzxRevision::newer_minor:
      console::write("\n-- Warning: Some of the data might not be properly recognised!\n");
      break;
    case TzxRevision::known:
      break;
  }

  TzxToTapResult result;
  {
    GatherWriter writer(output);
    result = convert_tzx_blocks(file.subspan(kTzxHeaderSize), writer);
    if (!writer.flush().ok()) Error("Cannot write to output file " + output_name + "!");
  }
  if (!output.close().ok()) Error("Cannot write to output file " + output_name + "!");
  if (result.truncated) {
    // The blocks before it are in the output; the cut block is not.
    Error(console::format("Block %zu (ID 0x%02X) at offset %zu runs past the end of the file: %s!",
                          result.blocks + 1, static_cast<unsigned>(result.truncated_id),
                          kTzxHeaderSize + result.truncated_offset, result.truncated_reason.c_str()));
  }

  console::write("\n");
  for (const WarningText& warning : kWarnings)
    if ((result.warnings & warning.flag) != 0) console::write(warning.text);
  console::print("Succesfully converted %zu blocks!\n", result.blocks);
  return 0;
}

}  // namespace
}  // namespace zx::tape

int main(int argc, char** argv) {
  zx::platform::start_program();
  return zx::tape::run(argc, argv);
}
