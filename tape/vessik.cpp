// vessik: turns a raw binary file into a TAP file that loads with LOAD "" CODE: one Code
// header block and one data block holding the file's bytes.
//
//   vessik <bin. filename> <.tap filename> <speccy filename> <.org address>
//
// Exit status: 0 after the conversion and after the usage text, 1 after every error.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/file.h"
#include "platform/program.h"
#include "tape/tap.h"

namespace zx::tape {
namespace {

// The load address as a C library's decimal reading takes it: leading blanks skipped,
// an optional sign, then digits up to the first non-digit (none give 0). Only the low
// 16 bits are kept, so the sum is taken modulo 65536 and never overflows.
std::uint16_t parse_load_address(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  std::uint32_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = (value * 10 + static_cast<std::uint32_t>(text[at] - '0')) & 0xFFFF;
  }
  if (negative) value = (0x10000 - value) & 0xFFFF;
  return static_cast<std::uint16_t>(value);
}

// Prints the message and ends with status 1; open files are closed by the system.
[[noreturn]] void exit_with(const std::string& message) {
  console::write(message);
  console::flush();
  std::exit(1);
}

int run(int argc, char** argv) {
  console::write("vessik - Binary to TAP converter (zxferry)\n\n");
  if (argc != 5) {
    console::write("Usage : vessik <bin. filename> <.tap filename> <speccy filename> <.org address>\n");
    console::write("Example : vessik jetset.obj jetset.tap jetset 32000\n\n");
    return 0;
  }
  const std::string input_name = argv[1];
  const std::string output_name = argv[2];
  const std::string speccy_name = argv[3];
  const std::uint16_t address = parse_load_address(argv[4]);
  console::print("Converting %s to %s....\n", input_name.c_str(), output_name.c_str());

  auto input = platform::File::open_read(input_name);
  if (!input) exit_with("Error opening " + input_name + "...!\n");
  // The input is counted by reading it, not by asking for its size: a pipe or a device
  // has no size to ask. At most one byte more than a block holds is read.
  ByteVector data(kMaxBlockPayload + 1);
  auto got = input->read_some(data);
  if (!got) exit_with("Read error in " + input_name + "...!\n");
  // One data block holds at most 65533 bytes, and the header's length field is 16 bits:
  // a longer file cannot become this tape, so nothing is created for it.
  if (*got > kMaxBlockPayload) {
    auto size = input->size();
    if (platform::is_regular_file(input_name) && size) {
      console::print("%s is %llu bytes long; one tape block holds at most %zu...!\n", input_name.c_str(),
                     static_cast<unsigned long long>(*size), kMaxBlockPayload);
    } else {
      console::print("%s holds more than %zu bytes; one tape block holds at most %zu...!\n", input_name.c_str(),
                     kMaxBlockPayload, kMaxBlockPayload);
    }
    return 1;
  }
  data.resize(*got);
  if (platform::same_file(input_name, output_name)) {
    console::print("%s and %s are the same file...!\n", input_name.c_str(), output_name.c_str());
    return 1;
  }
  auto output = platform::File::create(output_name);
  if (!output) exit_with("Error opening " + output_name + "...!\n");

  ByteVector header_block;
  append_tap_header_block(header_block, make_tape_header(kCode, speccy_name, static_cast<std::uint16_t>(data.size()),
                                                         address, 0x8000));
  if (!output->write_all(header_block).ok()) exit_with("Can't write to " + output_name + "...!\n");

  // Prefix, bytes and checksum go out as one write.
  ByteVector data_block;
  data_block.reserve(kTapPrefixSize + data.size() + 1);
  append_tap_block(data_block, kFlagData, data);
  if (!output->write_all(data_block).ok()) exit_with("Write error in " + output_name + "...!\n");
  if (!output->close().ok()) exit_with("Write error in " + output_name + "...!\n");

  console::write("\nConversion done...!\n");
  return 0;
}

}  // namespace
}  // namespace zx::tape

int main(int argc, char** argv) {
  zx::platform::start_program();
  return zx::tape::run(argc, argv);
}
