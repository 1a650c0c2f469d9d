// Checksum-guided repair: which flips it makes, and when it refuses.
#include <gtest/gtest.h>

#include "audio/repair.h"

namespace zx::audio {
namespace {

struct RepairCase {
  const char* name;
  ByteVector bytes;
  std::vector<std::pair<std::size_t, float>> weak;  // bit number (MSB of byte 0 first), margin
  bool repaired;
  ByteVector expected;
};

// Byte i's bit of weight w is bit number i * 8 + (7 - w).
const RepairCase kRepairCases[] = {
    {"one_wrong_bit_at_the_least_certain_place", {0xFF, 0x10, 0xEE}, {{15, 0.1f}}, true, {0xFF, 0x11, 0xEE}},
    {"two_weights_each_at_its_least_certain_bit", {0xFF, 0x10, 0xEA}, {{15, 0.1f}, {21, 0.2f}}, true,
     {0xFF, 0x11, 0xEE}},
    {"the_least_certain_bit_is_too_certain", {0xFF, 0x10, 0xEE}, {{15, 0.7f}}, false, {}},
    {"two_candidates_equally_uncertain", {0xFF, 0x10, 0xEE}, {{15, 0.1f}, {23, 0.11f}}, false, {}},
    {"more_wrong_weights_than_the_bound", {0xFF, 0x10, 0xE8}, {{15, 0.1f}, {21, 0.1f}, {22, 0.1f}}, false, {}},
    {"a_good_block_is_left_alone", {0xFF, 0x11, 0xEE}, {{15, 0.1f}}, false, {}},
};

class Repair : public ::testing::TestWithParam<RepairCase> {};

TEST_P(Repair, FlipsOnlyClearCandidates) {
  const RepairCase& c = GetParam();
  std::vector<float> margins(c.bytes.size() * 8, 1.0f);
  for (auto [bit, margin] : c.weak) margins[bit] = margin;
  auto repairs = find_repair(c.bytes, margins, RepairLimits{});
  ASSERT_EQ(repairs.has_value(), c.repaired);
  if (!c.repaired) return;
  ByteVector bytes = c.bytes;
  apply_repair(bytes, *repairs);
  EXPECT_EQ(bytes, c.expected);
  EXPECT_EQ(xor_of(bytes), 0);
  for (const BitRepair& r : *repairs) {
    EXPECT_GT(r.sureness, 0.5);
    EXPECT_LE(r.margin, 0.21);
  }
}

INSTANTIATE_TEST_SUITE_P(Repair, Repair, ::testing::ValuesIn(kRepairCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zx::audio
