// The start every seed program can share: the corpus directory from the command line, and
// one seed file written into it. A seed that cannot be written is left out: the fuzzer
// then starts from fewer inputs, which is no fault of the code under test.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "common/bytes.h"
#include "platform/file.h"

namespace zx::fuzzing {

class SeedDirectory {
 public:
  // The directory named by the only argument; nothing (after a usage line) otherwise.
  static std::optional<SeedDirectory> from_arguments(int argc, char** argv) {
    if (argc != 2) {
      std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
      return std::nullopt;
    }
    return SeedDirectory(argv[1]);
  }

  void save(const std::string& name, ByteSpan bytes) const {
    (void)platform::write_whole_file(path_ + "/" + name, bytes);
  }

 private:
  explicit SeedDirectory(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

}  // namespace zx::fuzzing
