#include "archive/tests/zip_builder.h"

#include "archive/krattle.h"

namespace zx::archive::testkit {

namespace {

constexpr std::uint16_t kFlagLargeWindow = 1 << 1;
constexpr std::uint16_t kFlagLiteralTree = 1 << 2;
constexpr std::uint16_t kMethodZipImplode = 6;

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

}  // namespace

ByteVector zip_file(const std::vector<ZipEntry>& entries) {
  ByteVector zip;
  ByteVector directory;
  for (const ZipEntry& e : entries) {
    ByteVector data = zip_trees(e.config);
    append_bytes(data, e.stream);
    const ImplodeConfig config = e.config;
    std::uint16_t flags = config == ImplodeConfig::large_text ? (kFlagLargeWindow | kFlagLiteralTree) : 0;
    // ZIP keeps the usual CRC-32, the complement of the member check.
    std::uint32_t crc = ~krattle_crc(ByteSpan(e.expected).first(e.size));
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

}  // namespace zx::archive::testkit
