// dornick: turns one of the suite's FDI images into a TRD image by copying its data area.
#include <algorithm>
#include <string>

#include "fdi/fdi.h"
#include "platform/checked_io.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/io_error.h"
#include "platform/program.h"

namespace {

using namespace zx;
using platform::File;

constexpr std::size_t kCopyBlock = 16384;  // 40 blocks make the 655360-byte volume

enum Exit { kOk = 0, kNeedTwo = 1, kNoSource = 2, kBadDestination = 3, kBadFdi = 4 };

}  // namespace

int main(int argc, char** argv) {
  zx::platform::start_program();
  if (argc < 3) {
    console::write("Need two parameters\n");
    return kNeedTwo;
  }
  const std::string source_name = argv[1];
  const std::string destination_name = argv[2];

  auto source = File::open_read(source_name);
  if (!source) {
    console::write("Source file not found\n");
    return kNoSource;
  }
  ByteVector buf(kCopyBlock, 0);
  auto got = source->read_some(MutableByteSpan(buf).first(fdi::kHeaderSize));
  if (!got || fdi::check_header(ByteSpan(buf).first(*got)) != fdi::HeaderCheck::accepted) {
    console::write("Bad FDI file\n");
    return kBadFdi;
  }
  // Creating the destination empties it: it must not be the image being read.
  if (platform::same_file(source_name, destination_name)) {
    console::write("Source and destination are the same file\n");
    return kBadDestination;
  }
  auto destination = File::create(destination_name);
  if (!destination) {
    console::write("Bad destination file name\n");
    return kBadDestination;
  }

  platform::xcheck(source->seek(fdi::kImageBase), source_name);
  // A source whose data area ends early still gives the whole volume: zero bytes stand
  // for the sectors it does not hold.
  for (std::size_t done = 0; done < fdi::kVolumeSize; done += kCopyBlock) {
    auto read = platform::xread_some(*source, buf, source_name);
    std::fill(buf.begin() + static_cast<std::ptrdiff_t>(read), buf.end(), Byte{0});
    platform::xwrite(*destination, buf, destination_name);
  }
  platform::xclose(*destination, destination_name);
  console::write("OK\n");
  return kOk;
}
