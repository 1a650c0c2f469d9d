#include "archive/implode.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "archive/tests/implode_encoder.h"
#include "archive/tests/sample_data.h"
#include "platform/memory.h"

namespace zx::archive {
namespace {

using testkit::ImplodeWriter;
using testkit::Matching;

// Runs of code lengths: (first symbol, last symbol, length).
struct LengthRun {
  unsigned first, last, length;
};

std::vector<std::uint8_t> from_runs(const std::vector<LengthRun>& runs) {
  std::vector<std::uint8_t> lengths;
  for (const LengthRun& r : runs) {
    EXPECT_EQ(r.first, lengths.size());
    lengths.insert(lengths.end(), r.last - r.first + 1, static_cast<std::uint8_t>(r.length));
  }
  return lengths;
}

TEST(ImplodeTrees, EachTreeExpandsToItsCodeLengths) {
  const std::vector<LengthRun> length_l = {{0, 0, 2},   {1, 3, 3},   {4, 6, 4},   {7, 8, 5},   {9, 10, 6},
                                     {11, 14, 7}, {15, 18, 8}, {19, 25, 9}, {26, 34, 10}, {35, 44, 11},
                                     {45, 58, 12}, {59, 62, 13}, {63, 63, 6}};
  std::vector<LengthRun> length_s = length_l;
  length_s[0] = {0, 0, 3};
  length_s.insert(length_s.begin() + 1, {1, 1, 2});
  length_s[2] = {2, 3, 3};
  const struct {
    const char* what;
    Tree tree;
    std::vector<LengthRun> runs;
  } cases[] = {
      {"distance tree B", Tree::distance_b, {{0, 0, 2}, {1, 2, 4}, {3, 6, 5}, {7, 21, 6}, {22, 47, 7}, {48, 63, 8}}},
      {"length tree B",
       Tree::length_b,
       {{0, 0, 1}, {1, 2, 3}, {3, 3, 4}, {4, 6, 5}, {7, 8, 6}, {9, 12, 7}, {13, 15, 8}, {16, 19, 9}, {20, 23, 10},
        {24, 30, 11}, {31, 38, 12}, {39, 43, 13}, {44, 53, 14}, {54, 60, 15}, {61, 62, 16}, {63, 63, 10}}},
      {"distance tree L", Tree::distance_l, {{0, 1, 3}, {2, 4, 4}, {5, 6, 5}, {7, 21, 6}, {22, 47, 7}, {48, 63, 8}}},
      {"length tree L", Tree::length_l, length_l},
      {"distance tree S", Tree::distance_s, {{0, 1, 3}, {2, 3, 4}, {4, 8, 5}, {9, 21, 6}, {22, 47, 7}, {48, 63, 8}}},
      {"length tree S differs from L in symbols 0 and 1", Tree::length_s, length_s},
  };
  for (const auto& c : cases) {
    std::optional<std::vector<std::uint8_t>> lengths = expand_tree(tree_description(c.tree), 64);
    ASSERT_TRUE(lengths) << c.what;
    EXPECT_EQ(*lengths, from_runs(c.runs)) << c.what;
  }
}

TEST(ImplodeTrees, LiteralTreeGivesShortCodesToCommonLetters) {
  std::optional<std::vector<std::uint8_t>> lengths = expand_tree(tree_description(Tree::literal), 256);
  ASSERT_TRUE(lengths);
  EXPECT_EQ((*lengths)[' '], 4);
  for (char c : std::string("eailnorstuE")) EXPECT_EQ((*lengths)[static_cast<Byte>(c)], 5) << c;
  int long_codes = 0;
  for (unsigned b = 128; b < 176; ++b) long_codes += (*lengths)[b] == 13;
  for (unsigned b = 224; b < 256; ++b) long_codes += (*lengths)[b] == 13;
  EXPECT_GT(long_codes, 60);  // "mostly 13 bits" over those 80 symbols
}

TEST(ImplodeTrees, EveryTreeIsACompletePrefixCode) {
  for (Tree tree : {Tree::literal, Tree::length_l, Tree::distance_l, Tree::length_s, Tree::distance_s, Tree::length_b,
                    Tree::distance_b}) {
    std::vector<std::uint8_t> lengths = tree_lengths(tree);
    std::uint64_t kraft = 0;  // sum of 2^(16 - length): exactly 2^16 for a complete code
    for (std::uint8_t length : lengths) {
      ASSERT_GE(length, 1);
      ASSERT_LE(length, 16);
      kraft += std::uint64_t{1} << (16 - length);
    }
    EXPECT_EQ(kraft, 1u << 16) << static_cast<int>(tree);
  }
}

TEST(ImplodeTrees, MalformedDescriptionsAreRefused) {
  const struct {
    const char* what;
    ByteVector description;
    std::size_t symbols;
    bool valid;
  } cases[] = {
      {"two runs of two cover four symbols", {0x02, 0x11, 0x11}, 4, true},
      {"a run passing the last symbol", {0x02, 0x11, 0x21}, 4, false},
      {"runs ending before the last symbol", {0x01, 0x11}, 4, false},
      {"pair count larger than the bytes", {0x03, 0x11, 0x11}, 4, false},
      {"bytes left after the pairs", {0x01, 0x31, 0x00}, 4, false},
      {"empty description", {}, 4, false},
  };
  for (const auto& c : cases) EXPECT_EQ(expand_tree(c.description, c.symbols).has_value(), c.valid) << c.what;
}

TEST(ImplodeTrees, CanonicalCodesFollowLengthThenSymbolOrder) {
  // The worked example of the canonical construction: lengths 3 3 3 3 3 2 4 4.
  std::vector<std::uint16_t> codes = canonical_codes({3, 3, 3, 3, 3, 2, 4, 4});
  EXPECT_EQ(codes, (std::vector<std::uint16_t>{0b010, 0b011, 0b100, 0b101, 0b110, 0b00, 0b1110, 0b1111}));
}

TEST(ImplodeConfig, ChosenByTextFlagAndSize) {
  const struct {
    bool text;
    std::uint32_t size;
    ImplodeConfig config;
  } cases[] = {
      {true, 5632, ImplodeConfig::large_text},  {true, 5631, ImplodeConfig::small_text},
      {true, 65280, ImplodeConfig::large_text}, {true, 0, ImplodeConfig::small_text},
      {false, 65280, ImplodeConfig::binary},    {false, 5632, ImplodeConfig::binary},
      {false, 0, ImplodeConfig::binary},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_configuration(c.text, c.size), c.config) << c.text << " " << c.size;
}

// The packed buffer as kelvar hands it over: 65280 bytes, the stream at the front.
ByteVector packed_buffer(const ByteVector& stream, Byte filler = 0) {
  ByteVector buffer(65280, filler);
  std::copy(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(std::min(stream.size(), buffer.size())),
            buffer.begin());
  return buffer;
}

struct Decoded {
  ExplodeOutcome outcome;
  ByteVector out;
};

Decoded decode(const ByteVector& packed, ImplodeConfig config, std::uint32_t size) {
  Decoded d{{}, ByteVector(65280, 0)};
  d.outcome = explode(packed, config, size, d.out);
  return d;
}

const char* name_of(ImplodeConfig config) {
  switch (config) {
    case ImplodeConfig::large_text: return "large text";
    case ImplodeConfig::small_text: return "small text";
    case ImplodeConfig::binary: return "binary";
  }
  return "?";
}

TEST(ImplodeRoundTrip, EncoderOutputDecodesToTheOriginal) {
  const std::size_t sizes[] = {0, 1, 5631, 5632, 32768, 32769, 65280};
  for (ImplodeConfig config : {ImplodeConfig::large_text, ImplodeConfig::small_text, ImplodeConfig::binary}) {
    for (std::size_t size : sizes) {
      for (bool text : {true, false}) {
        ByteVector data = text ? testkit::sample_text(size, 7) : testkit::sample_binary(size, 7);
        for (Matching matching : {Matching::greedy, Matching::lazy}) {
          ByteVector stream = testkit::implode(data, config, matching);
          ASSERT_LE(stream.size(), 65280u);
          Decoded d = decode(packed_buffer(stream), config, static_cast<std::uint32_t>(size));
          std::string what = std::string(name_of(config)) + (text ? " text " : " binary ") + std::to_string(size) +
                             (matching == Matching::lazy ? " lazy" : " greedy");
          ASSERT_EQ(d.outcome.result, ExplodeResult::success) << what;
          ASSERT_EQ(d.outcome.produced, size) << what;
          ASSERT_TRUE(std::equal(data.begin(), data.end(), d.out.begin())) << what;
          if (size >= 5632) {
            EXPECT_LT(stream.size(), size) << what << " should compress";
          }
        }
      }
    }
  }
}

TEST(ImplodeRoundTrip, NoiseSurvivesEveryConfiguration) {
  ByteVector noise = testkit::sample_noise(20000, 3);
  for (ImplodeConfig config : {ImplodeConfig::large_text, ImplodeConfig::small_text, ImplodeConfig::binary}) {
    ByteVector stream = testkit::implode(noise, config);
    Decoded d = decode(packed_buffer(stream), config, 20000);
    ASSERT_EQ(d.outcome.produced, 20000u) << name_of(config);
    EXPECT_TRUE(std::equal(noise.begin(), noise.end(), d.out.begin())) << name_of(config);
  }
}

TEST(ImplodeStream, RawLiteralIsAFlagBitThenEightBits) {
  // Bits in stream order: 1 (literal), then 0x41 = 1000 0010 read from bit 0 up.
  const ByteVector stream = {0x83, 0x00};
  for (ImplodeConfig config : {ImplodeConfig::small_text, ImplodeConfig::binary}) {
    Decoded d = decode(packed_buffer(stream), config, 1);
    EXPECT_EQ(d.out[0], 'A') << name_of(config);
  }
}

TEST(ImplodeStream, LiteralsOnlyCostNineBitsEachWithoutTheLiteralTree) {
  ByteVector data = testkit::sample_noise(1000, 9);
  for (ImplodeConfig config : {ImplodeConfig::small_text, ImplodeConfig::binary}) {
    ImplodeWriter writer(config);
    for (Byte b : data) writer.literal(b);
    EXPECT_EQ(writer.bit_count(), 9000u);
    Decoded d = decode(packed_buffer(writer.finish()), config, 1000);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), d.out.begin())) << name_of(config);
  }
  // The large-text configuration codes the same literals with the literal tree: the
  // stream differs, and a space costs 1 + 4 bits.
  ImplodeWriter writer(ImplodeConfig::large_text);
  writer.literal(' ');
  EXPECT_EQ(writer.bit_count(), 5u);
}

TEST(ImplodeStream, MatchBeforeTheFirstByteGivesZeros) {
  for (ImplodeConfig config : {ImplodeConfig::large_text, ImplodeConfig::small_text, ImplodeConfig::binary}) {
    ImplodeWriter writer(config);
    writer.literal('A');
    writer.literal('B');
    writer.literal('C');
    writer.match(5, 6);  // two positions before the start, then A B C, then the first copied byte
    Decoded d = decode(packed_buffer(writer.finish()), config, 9);
    ASSERT_EQ(d.outcome.produced, 9u);
    EXPECT_EQ(ByteVector(d.out.begin(), d.out.begin() + 9), (ByteVector{'A', 'B', 'C', 0, 0, 'A', 'B', 'C', 0}))
        << name_of(config);
  }
}

TEST(ImplodeStream, LongestLengthIsSymbol63WithEightBitsOfFF) {
  const struct {
    ImplodeConfig config;
    std::uint32_t longest;
  } cases[] = {{ImplodeConfig::binary, 320}, {ImplodeConfig::small_text, 320}, {ImplodeConfig::large_text, 321}};
  for (const auto& c : cases) {
    EXPECT_EQ(testkit::max_match_length(c.config), c.longest);
    ImplodeWriter writer(c.config);
    writer.literal('x');
    std::size_t before = writer.bit_count();
    writer.match(1, c.longest);
    ByteVector stream = writer.finish();
    // The last eight bits of the match are the extra length bits: all ones.
    std::size_t last = writer.bit_count() - 1;
    for (std::size_t bit = last - 7; bit <= last; ++bit) ASSERT_TRUE((stream[bit / 8] >> (bit % 8)) & 1) << bit;
    ASSERT_GT(writer.bit_count(), before);
    Decoded d = decode(packed_buffer(stream), c.config, 1 + c.longest);
    EXPECT_EQ(d.outcome.produced, 1 + c.longest) << name_of(c.config);
    EXPECT_EQ(std::count(d.out.begin(), d.out.end(), 'x'), 1 + c.longest) << name_of(c.config);
  }
}

// Builds a stream of runs, each a literal and matches at distance 1, with the bytes
// it stands for alongside.
struct RunStream {
  ImplodeWriter writer{ImplodeConfig::binary};
  ByteVector expected;

  void literal(Byte value) {
    writer.literal(value);
    expected.push_back(value);
  }
  void repeat(std::uint32_t length) {
    writer.match(1, length);
    expected.insert(expected.end(), length, expected.back());
  }
  void run(Byte value, std::uint32_t count) {
    literal(value);
    for (std::uint32_t left = count - 1; left > 0;) {
      if (left == 1) {
        literal(value);
        break;
      }
      std::uint32_t n = std::min<std::uint32_t>(left, 320);
      repeat(n);
      left -= n;
    }
  }
};

TEST(ImplodeStream, FinalMatchPastTheSizeStopsAtTheBufferLimit) {
  RunStream s;
  for (Byte value = 1; s.expected.size() < 65150; ++value) {
    s.run(value, std::min<std::uint32_t>(500, 65150 - static_cast<std::uint32_t>(s.expected.size())));
  }
  s.literal(0xEE);
  s.repeat(300);  // covers 65151 .. 65450: past every size below and past the buffer
  ByteVector stream = s.writer.finish();
  const struct {
    const char* what;
    std::uint32_t size;
  } cases[] = {{"size at the buffer limit", 65280}, {"size below the limit", 65200}};
  for (const auto& c : cases) {
    Decoded d = decode(packed_buffer(stream), ImplodeConfig::binary, c.size);
    EXPECT_EQ(d.outcome.produced, 65280u) << c.what;
    EXPECT_TRUE(std::equal(d.out.begin(), d.out.end(), s.expected.begin())) << c.what;
  }
}

TEST(ImplodeStream, ShortPackedDataDecodeOnIntoTheRestOfTheBuffer) {
  ByteVector data = testkit::sample_text(8000, 5);
  ByteVector stream = testkit::implode(data, ImplodeConfig::large_text);
  ByteVector buffer = packed_buffer(stream);
  // The member claims half its stream; the reader still finds the rest in the buffer.
  Decoded whole = decode(buffer, ImplodeConfig::large_text, 8000);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), whole.out.begin()));
  // With the rest cleared, the output is garbage of the right length.
  std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(stream.size() / 2), buffer.end(), 0);
  Decoded cut = decode(buffer, ImplodeConfig::large_text, 8000);
  EXPECT_EQ(cut.outcome.result, ExplodeResult::success);
  EXPECT_GE(cut.outcome.produced, 8000u);  // a final garbage match may run past the size
  EXPECT_FALSE(std::equal(data.begin(), data.end(), cut.out.begin()));
}

TEST(ImplodeStream, PastTheBufferEndTheLastByteRepeats) {
  // Three bytes of input, read as if the last one went on for ever.
  const ByteVector tiny = {0x2D, 0x9B, 0x83};
  ByteVector extended = tiny;
  extended.resize(4000, 0x83);
  for (ImplodeConfig config : {ImplodeConfig::large_text, ImplodeConfig::small_text, ImplodeConfig::binary}) {
    ByteVector out_tiny(65280, 0);
    ByteVector out_long(65280, 0);
    ExplodeOutcome a = explode(tiny, config, 3000, out_tiny);
    ExplodeOutcome b = explode(extended, config, 3000, out_long);
    EXPECT_EQ(a.produced, b.produced) << name_of(config);
    EXPECT_EQ(out_tiny, out_long) << name_of(config);
  }
}

TEST(ImplodeMemory, TablesComeFromTheBudgetAndGoBack) {
  ByteVector data = testkit::sample_text(6000, 2);
  ByteVector stream = packed_buffer(testkit::implode(data, ImplodeConfig::large_text));
  const std::size_t saved = platform::memory_budget();
  const struct {
    const char* what;
    std::size_t budget;
    ExplodeResult result;
  } cases[] = {
      {"no memory at all", 0, ExplodeResult::no_memory},
      {"room for part of the tables", 2000, ExplodeResult::no_memory},
      {"plenty", 1 << 20, ExplodeResult::success},
  };
  for (const auto& c : cases) {
    platform::set_memory_budget(c.budget);
    ByteVector out(65280, 0);
    EXPECT_EQ(explode(stream, ImplodeConfig::large_text, 6000, out).result, c.result) << c.what;
    EXPECT_EQ(platform::memory_left(), c.budget) << c.what << ": everything given back";
  }
  platform::set_memory_budget(saved);
}

TEST(ImplodeStream, WritesOnlyTheBytesItProduces) {
  // Whatever the output buffer held past the produced bytes stays there: a block move
  // past a match's end never lands beyond the last byte produced.
  ByteVector data = testkit::sample_text(3001, 4);
  for (ImplodeConfig config : {ImplodeConfig::large_text, ImplodeConfig::small_text, ImplodeConfig::binary}) {
    ByteVector packed = packed_buffer(testkit::implode(data, config));
    for (std::size_t room : {std::size_t{65280}, std::size_t{3001}, std::size_t{3000}, std::size_t{17}}) {
      ByteVector out(room + 64, 0xCC);
      ExplodeOutcome outcome = explode(packed, config, 3001, MutableByteSpan(out).first(room));
      std::string what = std::string(name_of(config)) + ", room for " + std::to_string(room);
      ASSERT_EQ(outcome.result, ExplodeResult::success) << what;
      EXPECT_EQ(outcome.produced, std::min<std::size_t>(room, 3001)) << what;
      EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(outcome.produced), data.begin()))
          << what;
      EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(outcome.produced), out.end(),
                              [](Byte b) { return b == 0xCC; }))
          << what;
    }
  }
}

// The budget one configuration's tables take.
std::size_t table_memory(ImplodeConfig config) {
  const std::size_t saved = platform::memory_budget();
  platform::set_memory_budget(1 << 20);
  std::size_t used = 0;
  {
    Exploder exploder;
    ByteVector out(65280, 0);
    EXPECT_EQ(exploder.explode(packed_buffer({}), config, 0, out).result, ExplodeResult::success);
    used = (1 << 20) - platform::memory_left();
  }
  platform::set_memory_budget(saved);
  return used;
}

TEST(ImplodeExploder, KeptTablesDecodeEveryConfigurationInTurn) {
  struct Item {
    ImplodeConfig config;
    ByteVector data;
    ByteVector packed;
  };
  std::vector<Item> items;
  std::uint32_t seed = 1;
  for (int round = 0; round < 2; ++round) {
    for (ImplodeConfig config : {ImplodeConfig::large_text, ImplodeConfig::binary, ImplodeConfig::small_text}) {
      ByteVector data = config == ImplodeConfig::binary ? testkit::sample_binary(7000, seed) : testkit::sample_text(6000, seed);
      ++seed;
      items.push_back({config, data, packed_buffer(testkit::implode(data, config))});
    }
  }
  const std::size_t largest = std::max({table_memory(ImplodeConfig::large_text), table_memory(ImplodeConfig::small_text),
                                        table_memory(ImplodeConfig::binary)});
  ASSERT_EQ(largest, table_memory(ImplodeConfig::large_text)) << "the literal tree makes the largest tables";
  EXPECT_LT(table_memory(ImplodeConfig::large_text) + table_memory(ImplodeConfig::small_text) +
                table_memory(ImplodeConfig::binary),
            Exploder::kAllTablesMemory)
      << "the bound that decoding ahead keeps room for";
  const std::size_t saved = platform::memory_budget();
  const struct {
    const char* what;
    std::size_t budget;
    bool large_text_fits;
  } cases[] = {
      {"room for every configuration", 1 << 20, true},
      {"room for one configuration at a time", largest, true},
      {"room for all but the largest", largest - 1, false},
  };
  for (const auto& c : cases) {
    platform::set_memory_budget(c.budget);
    {
      Exploder exploder;
      for (const Item& item : items) {
        ByteVector out(65280, 0);
        ExplodeOutcome outcome = exploder.explode(item.packed, item.config, static_cast<std::uint32_t>(item.data.size()), out);
        std::string what = std::string(c.what) + ", " + name_of(item.config);
        if (item.config == ImplodeConfig::large_text && !c.large_text_fits) {
          EXPECT_EQ(outcome.result, ExplodeResult::no_memory) << what;
          continue;
        }
        ASSERT_EQ(outcome.result, ExplodeResult::success) << what;
        EXPECT_EQ(outcome.produced, item.data.size()) << what;
        EXPECT_TRUE(std::equal(item.data.begin(), item.data.end(), out.begin())) << what;
      }
    }
    EXPECT_EQ(platform::memory_left(), c.budget) << c.what << ": everything given back";
  }
  platform::set_memory_budget(saved);
}

}  // namespace
}  // namespace zx::archive
