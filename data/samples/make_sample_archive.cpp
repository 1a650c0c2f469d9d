// Writes the sample Krattle archive of the demonstration journey, journey.$Z, into the
// directory given as the only argument. Its members are made by the test-side encoder
// from reproducible data, so the archive is the same on every run:
//   readme   C  9000 bytes of text, imploded with the text trees
//   program  C  20000 bytes of binary, imploded with the binary trees
//   screen   C  6912 bytes of noise, stored
#include <cstdio>
#include <string>

#include "archive/tests/krattle_builder.h"
#include "archive/tests/sample_data.h"
#include "platform/file.h"

int main(int argc, char** argv) {
  using namespace zx::archive::testkit;
  if (argc != 2) {
    std::fputs("usage: make_sample_archive DIRECTORY\n", stderr);
    return 2;
  }
  std::vector<MemberSpec> members{
      imploded_member("readme", 'C', sample_text(9000, 7), true),
      imploded_member("program", 'C', sample_binary(20000, 7), false),
      stored_member("screen", 'C', sample_noise(6912, 7)),
  };
  zx::ByteVector volume = single_volume_archive("journey", archive_stream(members));
  std::string path = std::string(argv[1]) + "/journey.$Z";
  if (!zx::platform::write_whole_file(path, volume).ok()) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
