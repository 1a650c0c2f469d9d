// Fuzzes zxferry's recognition and description of any bytes, under each of the names
// that break ties, and the conversion of whatever is recognised to TAP and TZX.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tape/tape_blocks.h"
#include "zxferry/convert.h"
#include "zxferry/info.h"
#include "zxferry/recognise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zx::ferry;
  zx::ByteSpan bytes(data, size);
  for (const char* name : {"x", "x.tap", "x.scr", "x.$C"}) {
    Identification id = identify(bytes, name);
    if (id.recognised && id.best.sureness < zx::Sureness::weak) std::abort();
    auto doc = describe_file(name, bytes);
    (void)render_text(doc);
    (void)doc.dump();
  }
  Identification id = identify(bytes, "x");
  if (!id.recognised) return 0;
  ConvertOptions options;
  auto contents = read_contents(bytes, id.best.format, options);
  if (!contents) return 0;
  for (Format target : {Format::tap, Format::tzx}) {
    std::vector<std::string> warnings;
    auto written = write_target(*contents, target, options, warnings);
    if (!written) continue;
    (void)zx::tape::join_pieces(*written);
  }
  return 0;
}
