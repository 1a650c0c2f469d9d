#include "fdi/fdi.h"

#include <gtest/gtest.h>

#include "platform/file.h"
#include "testing/program_runner.h"

namespace zx::fdi {
namespace {

using platform::File;
using platform::Whence;
using zx::testing::TempDir;

ByteVector header(std::uint16_t cylinders = 80, std::uint16_t heads = 2, std::uint16_t data_offset = 19328) {
  ByteVector h;
  append_text(h, "FDI");
  h.push_back(1);            // write protected: not examined
  append_le16(h, cylinders);
  append_le16(h, heads);
  append_le16(h, 0x1234);    // description text: not examined
  append_le16(h, data_offset);
  append_le16(h, 7);         // additional header length: not examined
  return h;
}

TEST(FdiHeader, AcceptsOnlyTheSuitesShape) {
  ByteVector lower_case = header();
  lower_case[0] = 'f';
  ByteVector thirteen = header();
  thirteen.pop_back();
  ByteVector high_cylinder_byte = header();
  high_cylinder_byte[5] = 1;  // 80 + 256 cylinders
  struct Case {
    const char* what;
    ByteVector bytes;
    HeaderCheck expected;
  } cases[] = {
      {"80 cylinders, 2 heads, data at 19328", header(), HeaderCheck::accepted},
      {"bytes after the header do not matter", [] { auto h = header(); h.resize(600, 0xAA); return h; }(),
       HeaderCheck::accepted},
      {"13 bytes are too few", thirteen, HeaderCheck::too_short},
      {"empty file", {}, HeaderCheck::too_short},
      {"signature is case-sensitive", lower_case, HeaderCheck::bad_signature},
      {"40 cylinders", header(40), HeaderCheck::bad_cylinders},
      {"cylinder count is 16 bits", high_cylinder_byte, HeaderCheck::bad_cylinders},
      {"one head", header(80, 1), HeaderCheck::bad_heads},
      {"data area elsewhere", header(80, 2, 19329), HeaderCheck::bad_data_offset},
  };
  for (const auto& c : cases) EXPECT_EQ(check_header(c.bytes), c.expected) << c.what;
}

TEST(FdiFile, MergeCopiesTheTemplateToTheSamePositions) {
  struct Case {
    const char* what;
    std::size_t template_size;
  } cases[] = {
      {"a short template leaves the image's bytes after it", 100},
      {"a template longer than the header area reaches the data area", kImageBase + 5000},
      {"a template longer than the image makes it longer", kImageSize + 3},
  };
  for (const auto& c : cases) {
    TempDir dir;
    ByteVector tmpl(c.template_size);
    for (std::size_t i = 0; i < tmpl.size(); ++i) tmpl[i] = static_cast<Byte>(i * 7 + 1);
    dir.write("t.hdr", tmpl);
    dir.write("image.fdi", ByteVector(kImageSize, 0x55));
    auto t = File::open_read(dir.file("t.hdr"));
    auto image = File::open_read_write(dir.file("image.fdi"));
    ASSERT_TRUE(t && image);
    ASSERT_TRUE(merge_file(*t, *image)) << c.what;
    ByteVector expected(kImageSize, 0x55);
    if (tmpl.size() > expected.size()) expected.resize(tmpl.size());
    std::copy(tmpl.begin(), tmpl.end(), expected.begin());
    EXPECT_EQ(dir.read("image.fdi"), expected) << c.what;
  }
}

}  // namespace
}  // namespace zx::fdi
