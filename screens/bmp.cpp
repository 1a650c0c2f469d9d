#include "screens/bmp.h"

#include <algorithm>

namespace zx::screens {

ByteVector encode_header(const Variant& variant, std::span<const PaletteEntry> palette,
                         std::uint32_t resolution) {
  ByteVector header(variant.header_size, 0);
  header[kSignatureOffset] = 'B';
  header[kSignatureOffset + 1] = 'M';
  put_le32(header, kFileSizeOffset, static_cast<std::uint32_t>(variant.file_size()));
  put_le16(header, kReserved1Offset, 0);
  put_le16(header, kReserved2Offset, 0);
  put_le32(header, kPixelOffsetOffset, static_cast<std::uint32_t>(variant.header_size));
  put_le32(header, kInfoSizeOffset, kInfoHeaderSize);
  put_le32(header, kWidthOffset, variant.width);
  put_le32(header, kHeightOffset, variant.height);
  put_le16(header, kPlanesOffset, 1);
  put_le16(header, kBitsPerPixelOffset, variant.bits_per_pixel);
  put_le32(header, kCompressionOffset, 0);
  put_le32(header, kPixelSizeOffset, static_cast<std::uint32_t>(variant.pixel_bytes));
  put_le32(header, kXResolutionOffset, resolution);
  put_le32(header, kYResolutionOffset, resolution);
  put_le32(header, kColoursUsedOffset, 0);
  put_le32(header, kImportantColoursOffset, 0);
  std::size_t entries = std::min(palette.size(), variant.palette_entries);
  for (std::size_t i = 0; i < entries; ++i) {
    std::size_t at = kPaletteOffset + kPaletteEntrySize * i;
    header[at] = palette[i].blue;
    header[at + 1] = palette[i].green;
    header[at + 2] = palette[i].red;
    header[at + 3] = 0;
  }
  return header;
}

std::array<Byte, 62> builtin_mono_header() {
  constexpr PaletteEntry kBlackWhite[] = {{0, 0, 0}, {0xFF, 0xFF, 0xFF}};
  ByteVector bytes = encode_header(kMonoScreen, kBlackWhite);
  std::array<Byte, 62> header{};
  std::copy(bytes.begin(), bytes.end(), header.begin());
  return header;
}

Result<ByteVector, TemplateError> read_template(const std::string& path, std::size_t copy_size) {
  auto file = platform::File::open_read(path);
  if (!file) return fail(TemplateError{TemplateStep::open, file.error()});
  ByteVector header(copy_size);
  if (auto read = file->read_exact(header); !read) return fail(TemplateError{TemplateStep::read, read.error()});
  return header;
}

platform::IoStatus skip_header(platform::File& file, const Variant& variant) {
  ByteVector header(variant.header_size);
  return file.read_exact(header);
}

}  // namespace zx::screens
