// Writes seed inputs for the tape-file reader fuzz target into the directory given: one
// byte choosing TAP (0) or 000 (1), then a small file of that kind.
#include <string>

#include "fuzz/seed_directory.h"
#include "hobeta/tests/tape_builder.h"

namespace {

// A seed: the kind byte, then the file.
zx::ByteVector seed_of(zx::Byte kind, const zx::ByteVector& bytes) {
  zx::ByteVector seed{kind};
  zx::append_bytes(seed, bytes);
  return seed;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zx;
  using namespace zx::hobeta::testing;
  const auto seeds = fuzzing::SeedDirectory::from_arguments(argc, argv);
  if (!seeds) return 2;
  auto write_seed = [&](const std::string& name, Byte kind, const ByteVector& bytes) {
    seeds->save(name, seed_of(kind, bytes));
  };
  auto program = tap_pair(header_of(tape::kProgram, "prog", 20, 10, 16), pattern(20));
  auto code = tap_pair(header_of(tape::kCode, "code", 40, 32768), pattern(40));
  write_seed("tap-program-and-code", 0, concat({program, code}));
  write_seed("tap-headerless-tail", 0, concat({code, tap_block(0xFF, pattern(5))}));
  write_seed("tap-empty-data-block", 0,
             concat({tap_block(0x00, tape::encode_tape_header(header_of(tape::kCode, "e", 4, 0))), ByteVector{0, 0}}));
  write_seed("zero-two-files", 1,
             zero_file({bare_pair(header_of(tape::kCode, "one", 3, 0), pattern(3)),
                        bare_pair(header_of(tape::kProgram, "two", 6, 0x8000, 6), pattern(6))}));
  write_seed("zero-empty-code", 1, zero_file({bare_pair(header_of(tape::kCode, "none", 0, 0), {})}));
  return 0;
}
