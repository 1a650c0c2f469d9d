// Fuzzes the reading of a TR-DOS image as quorra does it in single mode: the system
// information, the catalogue and every entry's data and trailer, into TAP blocks.
// Every block handed to the sink must be a whole, intact TAP block.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/file.h"
#include "tape/tap.h"
#include "trdos/to_tape.h"
#include "trdos/volume.h"

namespace {

class CheckingSink : public zx::trdos::ExtractSink {
 public:
  zx::trdos::ExtractStatus begin_entry(const zx::trdos::DirEntry&) override { return {}; }
  zx::trdos::ExtractStatus write_blocks(zx::ByteSpan blocks) override {
    zx::tape::TapWalker walker(blocks);
    std::size_t count = 0;
    while (auto block = walker.next()) {
      if (!block->checksum_ok() || block->data.size() < 2) std::abort();
      ++count;
    }
    if (walker.truncated() || walker.position() != blocks.size() || count == 0 || count > 2) std::abort();
    return {};
  }
  zx::trdos::ExtractStatus end_entry(const zx::trdos::DirEntry&) override { return {}; }
};

const std::string& scratch_path() {
  static const std::string path = [] {
    std::string pattern = "/tmp/trdos-image-fuzz-XXXXXX";
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) std::abort();
    ::close(fd);
    return pattern;
  }();
  static const bool removed_at_exit = [] { return std::atexit([] { ::unlink(scratch_path().c_str()); }) == 0; }();
  (void)removed_at_exit;
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = scratch_path();
  if (!zx::platform::write_whole_file(path, zx::ByteSpan(data, size))) std::abort();
  auto image = zx::platform::File::open_read(path);
  if (!image) std::abort();
  zx::trdos::Volume volume(*image, zx::trdos::kTrdImageBase);
  CheckingSink sink;
  for (bool headerless : {true, false}) {
    zx::trdos::ExtractOptions options;
    options.discern_headerless = headerless;
    options.basic_autostart = headerless;
    (void)zx::trdos::extract_volume(volume, sink, options);
  }
  return 0;
}
