// Info-ZIP's unzip as an independent decoder of the same bit stream: every stream of our
// encoder, with its configuration's trees in front (zip_builder.h), is a valid ZIP entry
// of method 6, so unzip must expand it to the same bytes as our decoder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/implode.h"
#include "archive/krattle.h"
#include "archive/tests/implode_encoder.h"
#include "archive/tests/sample_data.h"
#include "archive/tests/zip_builder.h"
#include "testing/program_runner.h"

namespace zx::archive {
namespace {

using testkit::Matching;
using testkit::zip_file;
using Entry = testkit::ZipEntry;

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
