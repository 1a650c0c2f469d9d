// The TZX writers of decoded tapes: the turbo block's fields and the direct recording's
// samples.
#include <gtest/gtest.h>

#include "tape/tzx.h"
#include "tape/tzx_write.h"

namespace zx::tape {
namespace {

TEST(TzxWrite, ATurboBlockCarriesEveryTimingInItsField) {
  ByteVector out;
  TurboTimings t{2000, 600, 700, 800, 1600, 4000, 6};
  ByteVector data{0xAA, 0xBB, 0xCC};
  append_tzx_turbo_block(out, t, 321, data);
  ASSERT_EQ(out.size(), 1 + kTurboHeaderSize + data.size());
  EXPECT_EQ(out[0], kTzxTurboSpeed);
  ByteSpan body = ByteSpan(out).subspan(1);
  EXPECT_EQ(get_le16(body, 0x00), 2000);
  EXPECT_EQ(get_le16(body, 0x02), 600);
  EXPECT_EQ(get_le16(body, 0x04), 700);
  EXPECT_EQ(get_le16(body, 0x06), 800);
  EXPECT_EQ(get_le16(body, 0x08), 1600);
  EXPECT_EQ(get_le16(body, 0x0A), 4000);
  EXPECT_EQ(body[0x0C], 6);
  EXPECT_EQ(get_le16(body, 0x0D), 321);
  EXPECT_EQ(get_le24(body, 0x0F), 3u);
  EXPECT_EQ(ByteVector(body.begin() + 0x12, body.end()), data);
  // The suite's own walker takes it as one whole block.
  TzxWalker walker(out);
  auto block = walker.next();
  ASSERT_TRUE(block);
  EXPECT_FALSE(walker.next());
  EXPECT_FALSE(walker.truncated());
}

TEST(TzxWrite, ADirectRecordingHoldsEachLevelForItsSamplesWithoutDrift) {
  // 100 pulses of 1.5 samples: rounding each would give 2 samples and 200 in all; the
  // accumulated time gives 150.
  DirectRecordingBuilder builder(100);
  for (int i = 0; i < 100; ++i) builder.add(150, i % 2 == 0);
  EXPECT_EQ(builder.samples(), 150u);
  ByteVector out;
  builder.append_to(out, 40);
  ASSERT_EQ(out.size(), 1 + kDirectHeaderSize + 19);
  EXPECT_EQ(out[0], kTzxDirectRecording);
  EXPECT_EQ(get_le16(out, 1), 100);
  EXPECT_EQ(get_le16(out, 3), 40);
  EXPECT_EQ(out[5], 150 % 8);
  EXPECT_EQ(get_le24(out, 6), 19u);
  // High for 2 samples (0..1.5 rounds to 2), low to 3, high to 4 or 5: 11011 ...
  EXPECT_EQ(out[9] & 0xC0, 0xC0);
  EXPECT_EQ(out[9] & 0x20, 0x00);
  EXPECT_EQ(builder.samples(), 0u);
  ByteVector empty;
  builder.append_to(empty, 0);
  EXPECT_TRUE(empty.empty());
}

}  // namespace
}  // namespace zx::tape
