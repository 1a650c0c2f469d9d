// Seeds for the kelvar target: single-volume archives of stored and imploded members
// in every configuration, and one of many members.
#include <string>
#include <vector>

#include "archive/tests/krattle_builder.h"
#include "archive/tests/sample_data.h"
#include "fuzz/seed_directory.h"

int main(int argc, char** argv) {
  using namespace zx::archive;
  const auto seeds = zx::fuzzing::SeedDirectory::from_arguments(argc, argv);
  if (!seeds) return 2;
  std::vector<std::vector<testkit::MemberSpec>> archives = {
      {testkit::stored_member("STORED", 'C', testkit::sample_binary(700, 1))},
      {testkit::imploded_member("SMALLTXT", 'C', testkit::sample_text(2000, 2), true)},
      {testkit::imploded_member("LARGETXT", 'C', testkit::sample_text(9000, 3), true)},
      {testkit::imploded_member("BINARY", 'C', testkit::sample_binary(9000, 4), false)},
      {testkit::imploded_member("PROG", 'B', testkit::sample_binary(1204, 5), false),
       testkit::stored_member("SCREEN", 'C', testkit::sample_binary(6912, 6)),
       testkit::imploded_member("NOTES", 'C', testkit::sample_text(600, 7), true)},
  };
  // Enough unpacked bytes in one volume that the members are decoded ahead on threads.
  std::vector<testkit::MemberSpec> many;
  for (std::uint32_t i = 0; i < 14; ++i) {
    many.push_back(i % 2 == 0 ? testkit::imploded_member("T" + std::to_string(i), 'C', testkit::sample_text(11000, 10 + i), true)
                              : testkit::imploded_member("B" + std::to_string(i), 'C', testkit::sample_binary(9000, 10 + i), false));
  }
  archives.push_back(many);
  int n = 0;
  for (const auto& members : archives) {
    zx::ByteVector volume = testkit::single_volume_archive("SEED", testkit::archive_stream(members));
    seeds->save("kelvar-" + std::to_string(n++), volume);
  }
  return 0;
}
