// Writes seed inputs for the generalized data fuzzer: the bodies of 0x19 blocks that
// decode (ROM and turbo timings, with and without pilot) and of ones that do not.
#include <cstdio>
#include <string>

#include "platform/file.h"
#include "tape/tests/tape_builder.h"

int main(int argc, char** argv) {
  using namespace zx::tape;
  using namespace zx::tape::testing;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  const zx::ByteVector data = tap_data(0xFF, counting_bytes(20));
  TzxBuilder tzx;
  tzx.generalized(data).generalized(data, 400, 800, false);
  tzx.generalized_with(data, {{0, {855}}, {0, {1710}}}, 1, data.size() * 8, false);
  tzx.generalized_with(data, {{0, {500, 500}}, {0, {600, 600}}, {0, {700, 700}}, {0, {800, 800}}}, 2, 80, true);
  TzxWalker walker(zx::ByteSpan(tzx.bytes()).subspan(kTzxHeaderSize));
  int n = 0;
  while (auto block = walker.next())
    (void)zx::platform::write_whole_file(std::string(argv[1]) + "/body" + std::to_string(n++),
                                         zx::ByteVector(block->body.begin(), block->body.end()));
  return 0;
}
