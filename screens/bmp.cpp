#include "screens/bmp.h"

#include <algorithm>
#include <cstdlib>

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

namespace {

constexpr std::uint32_t kRunLength8 = 1;
constexpr std::uint32_t kRunLength4 = 2;

// "a" or "an" in front of a phrase that starts with a number, as it is spoken: an 8-bit,
// an 18-bit, a 1-bit, a 24-bit.
std::string with_article(const std::string& phrase) {
  const std::size_t digits = phrase.find_first_not_of("0123456789");
  const std::string number = phrase.substr(0, digits);
  const bool vowel_sound = (!number.empty() && number[0] == '8') || number == "11" || number == "18";
  return (vowel_sound ? "an " : "a ") + phrase;
}

std::string size_text(std::int64_t width, std::int64_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

std::string colours_text(std::uint16_t bits_per_pixel) {
  return std::to_string(1u << bits_per_pixel) + "-colour";
}

bool has_signature(ByteSpan first) {
  const Byte kSignature[] = {'B', 'M'};
  std::size_t n = std::min(first.size(), std::size_t{2});
  return std::equal(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(n), kSignature);
}

HeaderCheck other(std::string what) { return HeaderCheck{HeaderVerdict::other_kind, std::move(what)}; }

}  // namespace

HeaderCheck check_header(ByteSpan first, const Variant& expected) {
  const HeaderCheck kCutShort{HeaderVerdict::cut_short, ""};
  if (!has_signature(first)) return other("not a BMP file");
  if (first.size() < kInfoSizeOffset + 4) return kCutShort;
  const std::uint32_t info_size = get_le32(first, kInfoSizeOffset);
  if (info_size < kInfoHeaderSize) {
    // The OS/2 header of 12 bytes keeps width and height in 16 bits: another layout.
    return other(info_size == 12 ? "an OS/2 BMP (12-byte information header)"
                                 : "a BMP with a " + std::to_string(info_size) + "-byte information header");
  }
  if (first.size() < kFileHeaderSize + kInfoHeaderSize) return kCutShort;

  const std::uint16_t bits = get_le16(first, kBitsPerPixelOffset);
  const std::string depth = std::to_string(bits) + "-bit";
  if (bits != expected.bits_per_pixel) return other(with_article(depth + " BMP"));
  const std::uint32_t compression = get_le32(first, kCompressionOffset);
  if (compression == kRunLength8 || compression == kRunLength4) {
    return other("a run-length compressed " + depth + " BMP");
  }
  if (compression != 0) return other(with_article(depth + " BMP compressed by method " + std::to_string(compression)));

  const std::int64_t width = static_cast<std::int32_t>(get_le32(first, kWidthOffset));
  const std::int64_t height = static_cast<std::int32_t>(get_le32(first, kHeightOffset));
  const std::int64_t rows = std::llabs(height);
  if (width != std::int64_t{expected.width} || rows != std::int64_t{expected.height}) {
    return other(with_article(depth + " BMP of " + size_text(width, rows) + " pixels"));
  }
  const std::string kind = with_article(depth + " " + size_text(width, rows) + " BMP");
  // A negative height stores the rows from the top: the reader would turn it upside down.
  if (height < 0) return other(kind + " stored top row first");
  const std::uint32_t pixel_offset = get_le32(first, kPixelOffsetOffset);
  if (pixel_offset != expected.header_size) {
    std::string what = kind;
    if (info_size != kInfoHeaderSize) what += " with a " + std::to_string(info_size) + "-byte information header";
    return other(what + (info_size != kInfoHeaderSize ? " and" : " with") + " its pixels at byte " +
                 std::to_string(pixel_offset));
  }
  if (pixel_offset < kFileHeaderSize + std::uint64_t{info_size}) {
    return other(kind + " whose pixels would start inside its information header");
  }
  if (first.size() < expected.header_size) return kCutShort;
  return HeaderCheck{HeaderVerdict::expected, ""};
}

std::string reader_files(const Variant& variant) {
  return colours_text(variant.bits_per_pixel) + " " + size_text(variant.width, variant.height) +
         " BMP files with a 40-byte information header (pixels at byte " + std::to_string(variant.header_size) + ")";
}

Result<ByteVector, ReadError> read_pixels(platform::File& file, const Variant& expected) {
  ByteVector header(expected.header_size);
  auto got = file.read_some(header);
  if (!got) return fail(ReadError{got.error(), ""});
  header.resize(*got);
  HeaderCheck check = check_header(header, expected);
  if (check.verdict == HeaderVerdict::other_kind) return fail(ReadError{std::nullopt, check.what});
  if (check.verdict == HeaderVerdict::cut_short) return fail(ReadError{platform::IoError{platform::kReadPastEnd, 0}, ""});
  ByteVector pixels(expected.pixel_bytes);
  if (auto read = file.read_exact(pixels); !read) return fail(ReadError{read.error(), ""});
  return pixels;
}

}  // namespace zx::screens
