// Writes the archive inputs of bench/compare-programs into the directory given as its
// argument: a full chain of ten Krattle volumes (big.$Z0 to big.$Z9) of imploded text and
// binary members, the same members as one ZIP of method 6 (big.zip) for unzip, and
// big.sizes, the unpacked size of each member in archive order, one a line.
#include <cstdio>
#include <string>
#include <vector>

#include "archive/implode.h"
#include "archive/krattle.h"
#include "archive/tests/krattle_builder.h"
#include "archive/tests/sample_data.h"
#include "archive/tests/zip_builder.h"
#include "platform/file.h"

namespace {

using namespace zx;
using namespace zx::archive;

constexpr std::size_t kVolumes = 10;
constexpr std::size_t kVolumeBytes = 65280;  // archive bytes a volume holds

bool write(const std::string& path, ByteSpan bytes) {
  if (platform::write_whole_file(path, bytes)) return true;
  std::fprintf(stderr, "make_archive_inputs: cannot write %s\n", path.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_archive_inputs DIRECTORY\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::vector<testkit::MemberSpec> members;
  std::vector<testkit::ZipEntry> entries;
  std::string sizes;
  // Members of mixed kinds and sizes are added while the chain still fits ten volumes.
  for (std::uint32_t n = 0;; ++n) {
    const bool text = n % 2 == 0;
    const std::size_t size = 20000 + (n * 7919) % 45281;  // 20000 to 65280 bytes
    const ByteVector data = text ? testkit::sample_text(size, n + 1) : testkit::sample_binary(size, n + 1);
    char name[9];
    std::snprintf(name, sizeof name, "M%02u", static_cast<unsigned>(n));
    testkit::MemberSpec member = testkit::imploded_member(name, 'C', data, text);
    std::vector<testkit::MemberSpec> more = members;
    more.push_back(member);
    if (testkit::archive_stream(more).size() > kVolumes * kVolumeBytes) break;
    members = std::move(more);
    const ImplodeConfig config = choose_configuration(text, static_cast<std::uint32_t>(size));
    entries.push_back({name, config, member.packed, static_cast<std::uint32_t>(size), data});
    sizes += std::to_string(size) + "\n";
  }
  const std::vector<ByteVector> chain = testkit::multi_volume_archive("BIG", testkit::archive_stream(members));
  if (chain.size() != kVolumes) {
    std::fprintf(stderr, "make_archive_inputs: the chain has %zu volumes, not %zu\n", chain.size(), kVolumes);
    return 1;
  }
  for (std::size_t i = 0; i < chain.size(); ++i) {
    if (!write(dir + "/big.$Z" + std::to_string(i), chain[i])) return 1;
  }
  if (!write(dir + "/big.zip", testkit::zip_file(entries))) return 1;
  if (!write(dir + "/big.sizes", as_bytes(sizes))) return 1;
  return 0;
}
