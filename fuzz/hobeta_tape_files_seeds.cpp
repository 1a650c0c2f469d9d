// Writes seed inputs for the tape-file reader fuzz target into the directory given: one
// byte choosing TAP (0) or 000 (1), then a small file of that kind.
#include <cstdio>
#include <string>

#include "hobeta/tests/tape_builder.h"

namespace {

void write_seed(const std::string& directory, const std::string& name, zx::Byte kind, const zx::ByteVector& bytes) {
  std::string path = directory + "/" + name;
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return;
  std::fputc(kind, out);
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  using namespace zx;
  using namespace zx::hobeta::testing;
  std::string dir = argv[1];
  auto program = tap_pair(header_of(tape::kProgram, "prog", 20, 10, 16), pattern(20));
  auto code = tap_pair(header_of(tape::kCode, "code", 40, 32768), pattern(40));
  write_seed(dir, "tap-program-and-code", 0, concat({program, code}));
  write_seed(dir, "tap-headerless-tail", 0, concat({code, tap_block(0xFF, pattern(5))}));
  write_seed(dir, "tap-empty-data-block", 0,
             concat({tap_block(0x00, tape::encode_tape_header(header_of(tape::kCode, "e", 4, 0))), ByteVector{0, 0}}));
  write_seed(dir, "zero-two-files", 1,
             zero_file({bare_pair(header_of(tape::kCode, "one", 3, 0), pattern(3)),
                        bare_pair(header_of(tape::kProgram, "two", 6, 0x8000, 6), pattern(6))}));
  write_seed(dir, "zero-empty-code", 1, zero_file({bare_pair(header_of(tape::kCode, "none", 0, 0), {})}));
  return 0;
}
