#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tape/tests/tape_builder.h"
#include "tape/tzx.h"
#include "tape/tzx_generalized.h"

namespace zx::tape {
namespace {

using ::testing::ElementsAreArray;
using testing::counting_bytes;
using testing::tap_data;
using testing::TzxBuilder;
using Symbol = TzxBuilder::GeneralizedSymbol;

// The body of the one block of a built file.
ByteVector only_block_body(const TzxBuilder& tzx) {
  TzxWalker walker(ByteSpan(tzx.bytes()).subspan(kTzxHeaderSize));
  auto block = walker.next();
  EXPECT_TRUE(block);
  EXPECT_EQ(block->id, kTzxGeneralized);
  return ByteVector(block->body.begin(), block->body.end());
}

TEST(Generalized, OrdinaryDataDecodesToItsBytes) {
  const ByteVector data = tap_data(0xFF, counting_bytes(40));
  struct Case {
    const char* what;
    std::uint16_t zero, one;
    bool pilot;
  } cases[] = {
      {"ROM timing after a pilot tone", 855, 1710, true},
      {"ROM timing without pilot", 855, 1710, false},
      {"a turbo loader's timing", 400, 800, true},
  };
  for (const auto& c : cases) {
    TzxBuilder tzx;
    tzx.generalized(data, c.zero, c.one, c.pilot, 1234);
    ByteVector body = only_block_body(tzx);
    auto decoded = decode_generalized(body);
    ASSERT_TRUE(decoded) << c.what << ": " << decoded.error();
    EXPECT_THAT(decoded->bytes, ElementsAreArray(data)) << c.what;
    EXPECT_EQ(decoded->pause, 1234) << c.what;
    EXPECT_EQ(decoded->zero_pulse, c.zero) << c.what;
    EXPECT_EQ(decoded->one_pulse, c.one) << c.what;
  }
}

// Symbols with a trailing zero-length pulse are still two pulses long.
TEST(Generalized, ZeroPulseEndsASymbolEarly) {
  TzxBuilder tzx;
  const ByteVector data = counting_bytes(3);
  tzx.generalized_with(data, {Symbol{0, {855, 855, 0}}, Symbol{0, {1710, 1710, 0}}}, 3, 24, false);
  const ByteVector body = only_block_body(tzx);
  auto decoded = decode_generalized(body);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_THAT(decoded->bytes, ElementsAreArray(data));
}

TEST(Generalized, SignalsThatBytesCannotDescribeSayWhy) {
  const ByteVector data = counting_bytes(4);
  struct Case {
    const char* what;
    std::vector<Symbol> symbols;
    Byte pulses;
    std::size_t total;
    std::string reason;
  } cases[] = {
      {"four-symbol alphabet", {{0, {500, 500}}, {0, {600, 600}}, {0, {700, 700}}, {0, {800, 800}}}, 2, 16,
       "its data alphabet has 4 symbols, not two"},
      {"one-pulse symbols", {{0, {855}}, {0, {1710}}}, 1, 32, "its data symbols are not two pulses each"},
      {"pulses of different lengths", {{0, {855, 900}}, {0, {1710, 1710}}}, 2, 32,
       "its data symbols' two pulses differ in length"},
      {"forced level", {{2, {855, 855}}, {0, {1710, 1710}}}, 2, 32, "its data symbols force the signal level"},
      {"bit 0 longer than bit 1", {{0, {1710, 1710}}, {0, {855, 855}}}, 2, 32,
       "its symbol for bit 0 is not the shorter one"},
      {"stream not ending on a byte", {{0, {855, 855}}, {0, {1710, 1710}}}, 2, 30,
       "its 30 data bits do not make whole bytes"},
      {"stream longer than the block", {{0, {855, 855}}, {0, {1710, 1710}}}, 2, 40,
       "its data stream runs past its end"},
      {"no data at all", {{0, {855, 855}}, {0, {1710, 1710}}}, 2, 0, "it has no data symbols"},
  };
  for (const auto& c : cases) {
    TzxBuilder tzx;
    tzx.generalized_with(data, c.symbols, c.pulses, c.total, true);
    auto decoded = decode_generalized(only_block_body(tzx));
    ASSERT_FALSE(decoded) << c.what;
    EXPECT_EQ(decoded.error(), c.reason) << c.what;
  }
}

// Every cut of a valid block is refused without reading past the cut.
TEST(Generalized, CutBodiesAreRefusedWithinTheirEnd) {
  TzxBuilder tzx;
  tzx.generalized(counting_bytes(5));
  const ByteVector body = only_block_body(tzx);
  for (std::size_t cut = 0; cut < body.size(); ++cut) {
    ByteVector piece(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_FALSE(decode_generalized(piece)) << "cut " << cut;
  }
  EXPECT_TRUE(decode_generalized(body));
}

}  // namespace
}  // namespace zx::tape
