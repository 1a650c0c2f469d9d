#include "screens/pcx_picture.h"

#include <algorithm>

#include "screens/pcx.h"

namespace zx::pcx {
namespace {

constexpr Byte kManufacturer = 10;
constexpr std::size_t kVersionOffset = 1;
constexpr std::size_t kXminOffset = 4;
constexpr std::size_t kXmaxOffset = 8;
constexpr std::size_t kHeaderPaletteOffset = 16;
constexpr Byte kRunMark = 0xC0;

}  // namespace

const char* pcx_picture_error_text(PcxPictureError error) {
  switch (error) {
    case PcxPictureError::not_pcx: return "not a PCX picture";
    case PcxPictureError::unsupported_kind: return "a PCX kind of bits and planes this does not read";
    case PcxPictureError::bad_size: return "the PCX header gives no pixels, or rows too short for them";
    case PcxPictureError::too_large: return "the PCX picture is too large";
    case PcxPictureError::truncated: return "the PCX picture data end early";
  }
  return "bad PCX picture";
}

Result<PcxPicture, PcxPictureError> decode_pcx_picture(ByteSpan file, std::uint64_t max_pixels) {
  if (file.size() < kHeaderSize || file[0] != kManufacturer || file[kVersionOffset] > 5 ||
      file[kEncodingOffset] > kRunLengthEncoding)
    return fail(PcxPictureError::not_pcx);
  const int bits = file[kBitsPerPixelOffset];
  const int planes = file[kPlanesOffset];
  const bool run_length = file[kEncodingOffset] == kRunLengthEncoding;
  const int xmin = get_le16(file, kXminOffset), ymin = get_le16(file, kYminOffset);
  const int xmax = get_le16(file, kXmaxOffset), ymax = get_le16(file, kYmaxOffset);
  const std::size_t bytes_per_line = get_le16(file, kBytesPerLineOffset);

  enum class Kind { mono, planar, packed, indexed, rgb } kind;
  if (bits == 1 && planes == 1) kind = Kind::mono;
  else if (bits == 1 && planes >= 2 && planes <= 4) kind = Kind::planar;
  else if ((bits == 2 || bits == 4) && planes == 1) kind = Kind::packed;
  else if (bits == 8 && planes == 1) kind = Kind::indexed;
  else if (bits == 8 && planes == 3) kind = Kind::rgb;
  else return fail(PcxPictureError::unsupported_kind);

  if (xmax < xmin || ymax < ymin) return fail(PcxPictureError::bad_size);
  PcxPicture picture;
  picture.width = xmax - xmin + 1;
  picture.height = ymax - ymin + 1;
  if (bytes_per_line * 8 < static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(bits))
    return fail(PcxPictureError::bad_size);
  if (static_cast<std::uint64_t>(picture.width) * static_cast<std::uint64_t>(picture.height) > max_pixels)
    return fail(PcxPictureError::too_large);

  // The colours an index stands for.
  std::array<std::array<Byte, 3>, 256> palette{};
  std::size_t data_end = file.size();
  if (kind == Kind::planar || kind == Kind::packed) {
    for (std::size_t i = 0; i < 16; ++i)
      for (std::size_t c = 0; c < 3; ++c) palette[i][c] = file[kHeaderPaletteOffset + 3 * i + c];
  } else if (kind == Kind::indexed) {
    if (file.size() >= kHeaderSize + kPaletteSize && file[file.size() - kPaletteSize] == kPaletteMarker) {
      data_end = file.size() - kPaletteSize;
      for (std::size_t i = 0; i < 256; ++i)
        for (std::size_t c = 0; c < 3; ++c) palette[i][c] = file[data_end + 1 + 3 * i + c];
    } else {
      for (std::size_t i = 0; i < 256; ++i) palette[i] = {static_cast<Byte>(i), static_cast<Byte>(i), static_cast<Byte>(i)};
    }
  }

  // Decodes all rows: height x planes x bytes per line.
  const std::size_t row_bytes = bytes_per_line * static_cast<std::size_t>(planes);
  const std::size_t rows_size = row_bytes * static_cast<std::size_t>(picture.height);
  // A run gives at most 63 bytes for its two bytes of input, a plain byte one: rows the
  // data cannot fill are a cut file, found before a buffer of their size is made (a
  // header may claim gigabytes through its bytes per line).
  const std::size_t data_size = data_end > kHeaderSize ? data_end - kHeaderSize : 0;
  const std::size_t most_decoded = run_length ? data_size * 63 : data_size;
  if (rows_size > most_decoded) return fail(PcxPictureError::truncated);
  ByteVector rows(rows_size);
  std::size_t in = kHeaderSize, out = 0;
  while (out < rows.size()) {
    if (in >= data_end) return fail(PcxPictureError::truncated);
    Byte b = file[in++];
    if (run_length && b >= kRunMark) {
      if (in >= data_end) return fail(PcxPictureError::truncated);
      Byte value = file[in++];
      std::size_t count = std::min<std::size_t>(b - kRunMark, rows.size() - out);
      std::fill_n(rows.begin() + static_cast<std::ptrdiff_t>(out), count, value);
      out += count;
    } else {
      rows[out++] = b;
    }
  }

  picture.rgb.resize(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 3);
  auto put = [&](int x, int y, const std::array<Byte, 3>& c) {
    std::size_t o = (static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) + static_cast<std::size_t>(x)) * 3;
    picture.rgb[o] = c[0], picture.rgb[o + 1] = c[1], picture.rgb[o + 2] = c[2];
  };
  for (int y = 0; y < picture.height; ++y) {
    const Byte* row = rows.data() + static_cast<std::size_t>(y) * row_bytes;
    for (int x = 0; x < picture.width; ++x) {
      std::size_t ux = static_cast<std::size_t>(x);
      switch (kind) {
        case Kind::mono: {
          Byte v = (row[ux >> 3] >> (7 - (ux & 7))) & 1 ? 255 : 0;
          put(x, y, {v, v, v});
          break;
        }
        case Kind::planar: {
          std::size_t index = 0;
          for (int p = 0; p < planes; ++p)
            index |= static_cast<std::size_t>((row[static_cast<std::size_t>(p) * bytes_per_line + (ux >> 3)] >> (7 - (ux & 7))) & 1) << p;
          put(x, y, palette[index]);
          break;
        }
        case Kind::packed: {
          std::size_t per_byte = static_cast<std::size_t>(8 / bits);
          std::size_t shift = 8 - static_cast<std::size_t>(bits) * (ux % per_byte + 1);
          std::size_t index = (static_cast<std::size_t>(row[ux / per_byte]) >> shift) &
                              ((std::size_t{1} << static_cast<unsigned>(bits)) - 1);
          put(x, y, palette[index]);
          break;
        }
        case Kind::indexed: put(x, y, palette[row[ux]]); break;
        case Kind::rgb: put(x, y, {row[ux], row[bytes_per_line + ux], row[2 * bytes_per_line + ux]}); break;
      }
    }
  }
  return picture;
}

}  // namespace zx::pcx
