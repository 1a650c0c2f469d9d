// The shipped FDI header templates: the generator still makes them byte for byte, and
// an independent reading of their track headers finds every sector where a TRD image
// keeps it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/bytes.h"
#include "platform/file.h"
#include "testing/program_runner.h"

namespace {

using namespace zx;
using zx::testing::TempDir;

const char* const kTemplates[] = {"haskon.hdr", "corvane.hdr", "lurven.hdr"};

ByteVector shipped(const std::string& name) {
  auto bytes = platform::read_whole_file(std::string(ZX_DATA_DIR) + "/" + name);
  return bytes ? *bytes : ByteVector{};
}

TEST(FdiTemplates, GeneratorReproducesTheShippedFiles) {
  TempDir dir;
  auto run = zx::testing::run_command_in(dir, {ZX_TEMPLATE_GENERATOR, dir.path()});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* name : kTemplates) {
    ByteVector expected = shipped(name);
    ASSERT_FALSE(expected.empty()) << name << " is not shipped";
    EXPECT_EQ(dir.read(name), expected) << name;
  }
}

// Reads the header area the way an emulator's FDI reader would, with nothing taken
// from the code that wrote it.
TEST(FdiTemplates, EverySectorLiesWhereTheTrdOrderPutsIt) {
  constexpr std::size_t kDataOffset = 19328;
  for (const char* name : kTemplates) {
    SCOPED_TRACE(name);
    ByteVector area = shipped(name);
    ASSERT_EQ(area.size(), kDataOffset);
    EXPECT_EQ(std::string(area.begin(), area.begin() + 3), "FDI");
    EXPECT_EQ(area[3], 0) << "write protected";
    EXPECT_EQ(get_le16(area, 4), 80) << "cylinders";
    EXPECT_EQ(get_le16(area, 6), 2) << "heads";
    EXPECT_EQ(get_le16(area, 10), kDataOffset) << "data offset";
    const std::size_t extra = get_le16(area, 12);

    std::size_t at = 14 + extra;
    std::set<std::size_t> sector_positions;
    for (std::size_t track = 0; track < 160; ++track) {
      ASSERT_LE(at + 7, area.size());
      const std::size_t track_data = get_le32(area, at);
      EXPECT_EQ(get_le16(area, at + 4), 0) << "track " << track;
      const std::size_t count = area[at + 6];
      ASSERT_EQ(count, 16u) << "track " << track;
      at += 7;
      std::set<int> numbers;
      for (std::size_t i = 0; i < count; ++i, at += 7) {
        ASSERT_LE(at + 7, area.size());
        const int cylinder = area[at], head = area[at + 1], number = area[at + 2];
        const int size_code = area[at + 3], flags = area[at + 4];
        const std::size_t in_track = get_le16(area, at + 5);
        EXPECT_EQ(cylinder, static_cast<int>(track / 2)) << "track " << track;
        EXPECT_EQ(head, 0) << "track " << track;
        EXPECT_EQ(128 << size_code, 256) << "track " << track;
        EXPECT_NE(flags & 0x02, 0) << "CRC of a 256-byte sector, track " << track;
        ASSERT_GE(number, 1);
        ASSERT_LE(number, 16);
        numbers.insert(number);
        const std::size_t position = kDataOffset + track_data + in_track;
        EXPECT_EQ(position, kDataOffset + track * 4096 + static_cast<std::size_t>(number - 1) * 256)
            << "track " << track << " sector " << number;
        sector_positions.insert(position);
      }
      EXPECT_EQ(numbers.size(), 16u) << "sector numbers repeat on track " << track;
    }
    EXPECT_EQ(sector_positions.size(), 2560u);

    const std::size_t text = get_le16(area, 8);
    ASSERT_GE(text, at) << "the description overlaps the track headers";
    ASSERT_LT(text, area.size());
    std::size_t end = text;
    while (end < area.size() && area[end] != 0) ++end;
    ASSERT_LT(end, area.size()) << "description without its terminating zero";
    EXPECT_NE(std::string(area.begin() + static_cast<std::ptrdiff_t>(text), area.begin() + static_cast<std::ptrdiff_t>(end))
                  .find("zxferry"),
              std::string::npos);
    for (std::size_t i = end; i < area.size(); ++i) ASSERT_EQ(area[i], 0) << "byte " << i;
  }
}

}  // namespace
