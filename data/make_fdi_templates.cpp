// Writes the FDI header templates haskon.hdr, corvane.hdr and lurven.hdr into the
// directory given as the argument.
//
// Each template is the whole header area of one of the suite's FDI images, 19328 bytes:
//   0      the 14-byte FDI header: "FDI", not write protected, 80 cylinders, 2 heads,
//          the description text at 19054, the data area at 19328, no additional
//          header information
//   14     160 track descriptions, one per logical track t = 2 * cylinder + head in
//          that order, 119 bytes each: the track header (data at t * 4096 from the data
//          area, 16 sectors) and 16 sector entries (cylinder, head 0, sector 1 to 16,
//          256 bytes, CRC good, at (sector - 1) * 256 within the track)
//   19054  the description text, zero-terminated, then zeros up to 19328
// so the sectors lie in the data area exactly in TRD order.
//
// The head byte of every sector ID is 0, on both sides: diskettes formatted by TR-DOS
// usually carry head number 0 in the IDs of the second side too (only some formatters
// write 1 there), and an emulator that checks IDs against an image must find the same
// numbers a real formatted diskette would show.
#include <cstdio>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "fdi/fdi.h"
#include "platform/file.h"
#include "platform/names.h"

namespace {

using namespace zx;

constexpr std::size_t kTrackDescriptionSize = fdi::kTrackHeaderSize + trdos::kSectorsPerTrack * fdi::kSectorEntrySize;
constexpr std::size_t kTextOffset = fdi::kHeaderSize + fdi::kLogicalTracks * kTrackDescriptionSize;  // 19054
static_assert(kTextOffset == 19054);
constexpr Byte kSectorIdHead = 0;

ByteVector make_template(std::string_view description) {
  ByteVector area(fdi::kImageBase, 0);
  area[fdi::kSignatureOffset] = 'F';
  area[fdi::kSignatureOffset + 1] = 'D';
  area[fdi::kSignatureOffset + 2] = 'I';
  area[fdi::kWriteProtectOffset] = 0;
  put_le16(area, fdi::kCylindersOffset, fdi::kCylinders);
  put_le16(area, fdi::kHeadsOffset, fdi::kHeads);
  put_le16(area, fdi::kTextOffsetOffset, kTextOffset);
  put_le16(area, fdi::kDataOffsetOffset, fdi::kImageBase);
  put_le16(area, fdi::kExtraLengthOffset, 0);

  std::size_t at = fdi::kHeaderSize;
  for (std::size_t track = 0; track < fdi::kLogicalTracks; ++track) {
    const auto cylinder = static_cast<Byte>(track / fdi::kHeads);
    put_le32(area, at + fdi::kTrackDataOffset, static_cast<std::uint32_t>(track * trdos::kTrackSize));
    put_le16(area, at + fdi::kTrackReservedOffset, 0);
    area[at + fdi::kTrackSectorCountOffset] = static_cast<Byte>(trdos::kSectorsPerTrack);
    at += fdi::kTrackHeaderSize;
    for (std::size_t sector = 0; sector < trdos::kSectorsPerTrack; ++sector) {
      area[at + fdi::kSectorCylinderOffset] = cylinder;
      area[at + fdi::kSectorHeadOffset] = kSectorIdHead;
      area[at + fdi::kSectorNumberOffset] = static_cast<Byte>(sector + 1);
      area[at + fdi::kSectorSizeCodeOffset] = fdi::kSizeCode256;
      area[at + fdi::kSectorFlagsOffset] = fdi::kFlagCrcGood256;
      put_le16(area, at + fdi::kSectorDataOffset, static_cast<std::uint32_t>(sector * trdos::kSectorSize));
      at += fdi::kSectorEntrySize;
    }
  }
  for (char c : description) area[at++] = static_cast<Byte>(c);
  area[at] = 0;
  return area;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: make_fdi_templates <directory>\n", stderr);
    return 2;
  }
  const std::string directory = argv[1];
  for (std::string_view program : {"haskon", "corvane", "lurven"}) {
    const std::string path = platform::join_directory(directory, std::string(program) + ".hdr");
    const ByteVector area = make_template("FDI image made by zxferry " + std::string(program));
    if (!platform::write_whole_file(path, area)) {
      std::fprintf(stderr, "make_fdi_templates: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
