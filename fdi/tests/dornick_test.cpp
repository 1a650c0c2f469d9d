// dornick as a user runs it: the data area of an FDI image becomes a TRD image.
#include <gtest/gtest.h>

#include "common/bytes.h"
#include "platform/file.h"
#include "testing/program_runner.h"

namespace {

using namespace zx;
using zx::testing::bytes_of;
using zx::testing::run_program;
using zx::testing::run_program_in;
using zx::testing::TempDir;

constexpr std::size_t kBase = 19328;
constexpr std::size_t kVolume = 655360;

// An FDI header of the given shape, zeros up to the data area, then data_size bytes of
// a pattern that differs from sector to sector.
ByteVector fdi_image(std::size_t data_size, std::uint16_t cylinders = 80, std::uint16_t heads = 2,
                     std::uint16_t data_offset = kBase) {
  ByteVector image;
  append_text(image, "FDI");
  image.push_back(0);
  append_le16(image, cylinders);
  append_le16(image, heads);
  append_le16(image, 0);
  append_le16(image, data_offset);
  append_le16(image, 0);
  image.resize(kBase, 0);
  for (std::size_t i = 0; i < data_size; ++i) image.push_back(static_cast<Byte>((i >> 8) ^ (i * 13)));
  return image;
}

ByteVector data_area(const ByteVector& image) {
  ByteVector data(image.begin() + kBase, image.end());
  data.resize(kVolume, 0);
  return data;
}

TEST(Dornick, CopiesTheDataAreaOfAWholeImage) {
  const ByteVector image = fdi_image(kVolume);
  auto run = run_program("dornick", {"disk.fdi", "disk.trd"}, {{"disk.fdi", image}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "OK\n") << "no banner";
  EXPECT_EQ(run.files["disk.trd"], data_area(image));
  EXPECT_EQ(run.files["disk.fdi"], image);
}

TEST(Dornick, FillsWhatAShortImageLacksWithZeros) {
  for (std::size_t data : {std::size_t{0}, std::size_t{1000}, std::size_t{16384}, kVolume - 1}) {
    const ByteVector image = fdi_image(data);
    auto run = run_program("dornick", {"short.fdi", "out.trd"}, {{"short.fdi", image}});
    EXPECT_EQ(run.status, 0) << data;
    ASSERT_EQ(run.files["out.trd"].size(), kVolume) << data;
    EXPECT_EQ(run.files["out.trd"], data_area(image)) << data;
  }
}

TEST(Dornick, AnExistingDestinationIsReplaced) {
  const ByteVector image = fdi_image(kVolume);
  auto run = run_program("dornick", {"a.fdi", "old.trd"}, {{"a.fdi", image}, {"old.trd", ByteVector(kVolume + 9, 1)}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.files["old.trd"], data_area(image));
}

TEST(Dornick, RefusesWithoutCreatingTheDestination) {
  ByteVector thirteen = fdi_image(0);
  thirteen.resize(13);
  ByteVector wrong_signature = fdi_image(kVolume);
  wrong_signature[2] = 'X';
  struct Case {
    const char* what;
    std::vector<std::string> args;
    zx::testing::Files inputs;
    int status;
    const char* out;
  } cases[] = {
      {"no arguments", {}, {}, 1, "Need two parameters\n"},
      {"one argument", {"a.fdi"}, {{"a.fdi", fdi_image(kVolume)}}, 1, "Need two parameters\n"},
      {"missing source", {"none.fdi", "out.trd"}, {}, 2, "Source file not found\n"},
      {"source is a directory", {"dir", "out.trd"}, {{"dir/x", {}}}, 2, "Source file not found\n"},
      {"40 cylinders", {"a.fdi", "out.trd"}, {{"a.fdi", fdi_image(kVolume, 40)}}, 4, "Bad FDI file\n"},
      {"one head", {"a.fdi", "out.trd"}, {{"a.fdi", fdi_image(kVolume, 80, 1)}}, 4, "Bad FDI file\n"},
      {"data offset not 19328", {"a.fdi", "out.trd"}, {{"a.fdi", fdi_image(kVolume, 80, 2, 0x4C00)}}, 4,
       "Bad FDI file\n"},
      {"fewer than 14 bytes", {"a.fdi", "out.trd"}, {{"a.fdi", thirteen}}, 4, "Bad FDI file\n"},
      {"not FDI", {"a.fdi", "out.trd"}, {{"a.fdi", wrong_signature}}, 4, "Bad FDI file\n"},
      {"destination in a missing directory", {"a.fdi", "no/out.trd"}, {{"a.fdi", fdi_image(kVolume)}}, 3,
       "Bad destination file name\n"},
      {"destination is the source", {"a.fdi", "./a.fdi"}, {{"a.fdi", fdi_image(kVolume)}}, 3,
       "Source and destination are the same file\n"},
  };
  for (const auto& c : cases) {
    auto run = run_program("dornick", c.args, c.inputs);
    EXPECT_EQ(run.status, c.status) << c.what;
    EXPECT_EQ(run.out, c.out) << c.what;
    EXPECT_EQ(run.files, c.inputs) << c.what << ": only the inputs remain, unchanged";
  }
}

TEST(Dornick, AnImageMadeByHaskonAndCorvaneBecomesAReadableTrd) {
  TempDir dir;
  for (const char* name : {"haskon.hdr", "corvane.hdr"}) {
    auto bytes = platform::read_whole_file(std::string(ZX_DATA_DIR) + "/" + name);
    ASSERT_TRUE(bytes) << name;
    dir.write(name, *bytes);
  }
  ByteVector game(1000);
  for (std::size_t i = 0; i < game.size(); ++i) game[i] = static_cast<Byte>(i * 5 + 3);
  dir.write("GAME.BIN", game);
  ASSERT_EQ(run_program_in(dir, "haskon", {"disk.fdi"}).status, 0);
  ASSERT_EQ(run_program_in(dir, "corvane", {"disk.fdi", "GAME.BIN"}).status, 0);
  auto run = run_program_in(dir, "dornick", {"disk.fdi", "disk.trd"});
  ASSERT_EQ(run.status, 0);
  const ByteVector image = dir.read("disk.fdi");
  ASSERT_EQ(image.size(), kBase + kVolume);
  EXPECT_EQ(dir.read("disk.trd"), ByteVector(image.begin() + kBase, image.end()));

  // quorra reads the TRD image back: the code file at start 0 becomes one headerless
  // tape block with flag 0 that holds the imported bytes.
  auto quorra = run_program_in(dir, "quorra", {"disk.trd", "out.tap"});
  ASSERT_EQ(quorra.status, 0) << quorra.out;
  EXPECT_NE(quorra.out.find("Written: file \"game.bin<C>\" into TAP file out.tap\n"), std::string::npos)
      << quorra.out;
  const ByteVector tap = dir.read("out.tap");
  ASSERT_EQ(tap.size(), 2 + 1 + game.size() + 1);
  EXPECT_EQ(get_le16(tap, 0), game.size() + 2);
  EXPECT_EQ(tap[2], 0x00);
  EXPECT_EQ(ByteVector(tap.begin() + 3, tap.end() - 1), game);
  Byte sum = 0;
  for (std::size_t i = 2; i + 1 < tap.size(); ++i) sum ^= tap[i];
  EXPECT_EQ(tap.back(), sum);
}

}  // namespace
