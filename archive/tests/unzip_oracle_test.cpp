// Info-ZIP's unzip as an independent decoder of the same bit stream.
//
// A ZIP entry of method 6 (Implode) carries its trees in front of the stream: each
// compressed tree is the byte count less one, then the same run pairs that our built-in
// descriptions hold. The literal tree (when there is one), then the length tree, then
// the distance tree. General-purpose flag bit 1 selects the 8192-byte window (seven low
// distance bits), bit 2 the literal tree (and a minimum match of three). So every stream
// of our encoder, with its configuration's trees in front, is a valid ZIP entry: unzip
// must expand it to the same bytes as our decoder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/implode.h"
#include "archive/krattle.h"
#include "archive/tests/implode_encoder.h"
#include "archive/tests/sample_data.h"
#include "testing/program_runner.h"

namespace zx::archive {
namespace {

using testkit::Matching;

constexpr std::uint16_t kFlagLargeWindow = 1 << 1;
constexpr std::uint16_t kFlagLiteralTree = 1 << 2;
constexpr std::uint16_t kMethodZipImplode = 6;

std::uint32_t zip_crc32(ByteSpan data) { return ~krattle_crc(data); }

// The trees of a configuration in ZIP's form.
ByteVector zip_trees(ImplodeConfig config) {
  ConfigParameters params = config_parameters(config);
  ByteVector out;
  std::vector<Tree> trees;
  if (params.literal_tree) trees.push_back(*params.literal_tree);
  trees.push_back(params.length_tree);
  trees.push_back(params.distance_tree);
  for (Tree tree : trees) {
    ByteSpan description = tree_description(tree);
    out.push_back(static_cast<Byte>(description[0] - 1));
    append_bytes(out, description.subspan(1));
  }
  return out;
}

struct Entry {
  std::string name;
  ImplodeConfig config;
  ByteVector stream;     // our packed stream
  std::uint32_t size;    // unpacked size
  ByteVector expected;   // what our decoder makes of it
};

// A ZIP file: local headers with data, the central directory, the end record.
ByteVector zip_file(const std::vector<Entry>& entries) {
  ByteVector zip;
  ByteVector directory;
  for (const Entry& e : entries) {
    ByteVector data = zip_trees(e.config);
    append_bytes(data, e.stream);
    const ImplodeConfig config = e.config;
    std::uint16_t flags = config == ImplodeConfig::large_text ? (kFlagLargeWindow | kFlagLiteralTree) : 0;
    std::uint32_t crc = zip_crc32(ByteSpan(e.expected).first(e.size));
    std::uint32_t offset = static_cast<std::uint32_t>(zip.size());

    append_le32(zip, 0x04034B50);  // local file header
    append_le16(zip, 10);          // version needed
    append_le16(zip, flags);
    append_le16(zip, kMethodZipImplode);
    append_le16(zip, 0);           // time
    append_le16(zip, 0x21);        // date: 1980-01-01
    append_le32(zip, crc);
    append_le32(zip, static_cast<std::uint32_t>(data.size()));
    append_le32(zip, e.size);
    append_le16(zip, static_cast<std::uint32_t>(e.name.size()));
    append_le16(zip, 0);           // extra field length
    append_text(zip, e.name);
    append_bytes(zip, data);

    append_le32(directory, 0x02014B50);  // central directory header
    append_le16(directory, 10);          // version made by
    append_le16(directory, 10);          // version needed
    append_le16(directory, flags);
    append_le16(directory, kMethodZipImplode);
    append_le16(directory, 0);
    append_le16(directory, 0x21);
    append_le32(directory, crc);
    append_le32(directory, static_cast<std::uint32_t>(data.size()));
    append_le32(directory, e.size);
    append_le16(directory, static_cast<std::uint32_t>(e.name.size()));
    append_le16(directory, 0);  // extra
    append_le16(directory, 0);  // comment
    append_le16(directory, 0);  // disk number
    append_le16(directory, 0);  // internal attributes
    append_le32(directory, 0);  // external attributes
    append_le32(directory, offset);
    append_text(directory, e.name);
  }
  std::uint32_t directory_offset = static_cast<std::uint32_t>(zip.size());
  append_bytes(zip, directory);
  append_le32(zip, 0x06054B50);  // end of central directory
  append_le16(zip, 0);
  append_le16(zip, 0);
  append_le16(zip, static_cast<std::uint32_t>(entries.size()));
  append_le16(zip, static_cast<std::uint32_t>(entries.size()));
  append_le32(zip, static_cast<std::uint32_t>(directory.size()));
  append_le32(zip, directory_offset);
  append_le16(zip, 0);
  return zip;
}

ByteVector our_decoding(const ByteVector& stream, ImplodeConfig config, std::uint32_t size) {
  ByteVector packed(kBufferSize, 0);
  std::copy(stream.begin(), stream.end(), packed.begin());
  ByteVector out(kBufferSize, 0);
  ExplodeOutcome outcome = explode(packed, config, size, out);
  EXPECT_EQ(outcome.result, ExplodeResult::success);
  out.resize(size);
  return out;
}

const char* tag(ImplodeConfig config) {
  switch (config) {
    case ImplodeConfig::large_text: return "large";
    case ImplodeConfig::small_text: return "small";
    case ImplodeConfig::binary: return "binary";
  }
  return "?";
}

// Expands all entries with one `unzip -p`, which writes them one after the other in
// the order of the archive, and compares each piece with our decoder's bytes.
void expect_unzip_agrees(const std::vector<Entry>& entries) {
  zx::testing::TempDir dir;
  dir.write("oracle.zip", zip_file(entries));
  zx::testing::ProgramRun run = zx::testing::run_command_in(dir, {"unzip", "-p", "oracle.zip"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::size_t total = 0;
  for (const Entry& e : entries) total += e.size;
  ASSERT_EQ(run.out.size(), total);
  std::size_t at = 0;
  for (const Entry& e : entries) {
    ASSERT_EQ(e.expected.size(), e.size) << e.name;
    EXPECT_TRUE(run.out.compare(at, e.size, std::string(e.expected.begin(), e.expected.end())) == 0) << e.name;
    at += e.size;
  }
}

TEST(UnzipOracle, ExpandsEveryEncoderStreamToOurDecodersBytes) {
  std::vector<Entry> entries;
  for (ImplodeConfig config : {ImplodeConfig::large_text, ImplodeConfig::small_text, ImplodeConfig::binary}) {
    for (std::size_t size : {0u, 1u, 5631u, 5632u, 32768u, 32769u, 65280u}) {
      for (bool text : {true, false}) {
        for (Matching matching : {Matching::greedy, Matching::lazy}) {
          ByteVector data = text ? testkit::sample_text(size, 17) : testkit::sample_binary(size, 17);
          ByteVector stream = testkit::implode(data, config, matching);
          std::string name = std::string(tag(config)) + "-" + (text ? "text-" : "bin-") + std::to_string(size) +
                             (matching == Matching::lazy ? "-lazy" : "-greedy");
          Entry e{name, config, stream, static_cast<std::uint32_t>(size), our_decoding(stream, config, static_cast<std::uint32_t>(size))};
          EXPECT_EQ(e.expected, data) << name;
          entries.push_back(std::move(e));
        }
      }
    }
  }
  expect_unzip_agrees(entries);
}

TEST(UnzipOracle, AgreesOnTheLongestMatchAndOnMatchesBeforeTheStart) {
  std::vector<Entry> entries;
  for (ImplodeConfig config : {ImplodeConfig::large_text, ImplodeConfig::small_text, ImplodeConfig::binary}) {
    testkit::ImplodeWriter longest(config);
    longest.literal('x');
    longest.literal('y');
    longest.match(2, testkit::max_match_length(config));
    longest.match(config_parameters(config).max_distance, 40);  // the farthest distance, into the zeros
    std::uint32_t size = 2 + testkit::max_match_length(config) + 40;
    ByteVector stream = longest.finish();
    entries.push_back({std::string("longest-") + tag(config), config, stream, size, our_decoding(stream, config, size)});

    testkit::ImplodeWriter early(config);
    early.literal('A');
    early.literal('B');
    early.literal('C');
    early.match(5, 6);
    stream = early.finish();
    entries.push_back({std::string("early-") + tag(config), config, stream, 9, our_decoding(stream, config, 9)});
  }
  expect_unzip_agrees(entries);
}

}  // namespace
}  // namespace zx::archive
