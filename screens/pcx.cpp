#include "screens/pcx.h"

#include <algorithm>
#include <cstring>

#include "screens/screen.h"

namespace zx::pcx {

Header parse_header(ByteSpan h) {
  Header header;
  header.manufacturer = h[kManufacturerOffset];
  header.encoding = h[kEncodingOffset];
  header.bits_per_pixel = h[kBitsPerPixelOffset];
  header.ymin = get_le16(h, kYminOffset);
  header.ymax = get_le16(h, kYmaxOffset);
  header.planes = h[kPlanesOffset];
  header.bytes_per_line = get_le16(h, kBytesPerLineOffset);
  return header;
}

PictureType picture_type(const Header& header) {
  if (header.encoding != kRunLengthEncoding) return PictureType::none;
  if (header.bits_per_pixel == 8 && header.planes == 1) return PictureType::colours256;
  if (header.bits_per_pixel == 1 && header.planes == 4) return PictureType::colours16;
  if (header.bits_per_pixel == 1 && header.planes == 1) return PictureType::colours2;
  return PictureType::none;
}

std::string describe_unreadable(const Header& header) {
  if (header.manufacturer != kPcxManufacturer) return "not a PCX picture";
  if (header.encoding != kRunLengthEncoding) return "a PCX picture without run-length encoding";
  auto count = [](unsigned n, const char* one) { return std::to_string(n) + " " + one + (n == 1 ? "" : "s"); };
  const unsigned depth = unsigned{header.bits_per_pixel} * header.planes;
  const std::string layout = count(header.planes, "plane") + " of " + count(header.bits_per_pixel, "bit");
  const std::string bits = std::to_string(depth);
  const std::string article = bits[0] == '8' || bits == "11" || bits == "18" ? "an " : "a ";
  return article + bits + "-bit PCX picture (" + layout + ")";
}

int picture_rows(const Header& header) { return std::max(0, int{header.ymax} - int{header.ymin} + 1); }

namespace {

// Reads until the block is full, the file ends or a read fails; gives the count read.
std::size_t read_block(const platform::ReadSome& source, MutableByteSpan block) {
  std::size_t total = 0;
  while (total < block.size()) {
    auto got = source(block.subspan(total));
    if (!got.ok() || *got == 0) break;
    total += *got;
  }
  return total;
}

}  // namespace

bool Decoder::start(const platform::ReadSome& source, Header& header) {
  std::size_t got = read_block(source, block_);
  if (got < kBlockSize) return false;
  header = parse_header(block_);
  position_ = kHeaderSize;
  owed_ = 0;
  return true;
}

Byte Decoder::take(const platform::ReadSome& source, int& blocks_read) {
  if (position_ >= kBlockSize) {
    // The bytes that came replace the block's first bytes; where none came (the end of
    // the file, a failed read) the old ones stay.
    read_block(source, block_);
    position_ = 0;
    ++blocks_read;
  }
  return block_[position_++];
}

Byte Decoder::next(const platform::ReadSome& source) {
  if (owed_ > 0) {
    --owed_;
    return run_value_;
  }
  int blocks_read = 0;
  for (;;) {
    Byte b = take(source, blocks_read);
    if (b < 0xC0) return b;
    unsigned count = b - 0xC0u;
    run_value_ = take(source, blocks_read);
    if (count > 0) {
      owed_ = count - 1;
      return run_value_;
    }
    // A run of length 0: go on with the byte after its value. A whole block of nothing
    // but such runs, decoded again and again from a stale block at the end of a file,
    // would never give a value; after two block reads within one value the decoder
    // gives up on the block and yields 0.
    if (blocks_read >= 2) return 0;
  }
}

std::array<std::array<int, 3>, 256> read_palette(ByteSpan palette) {
  std::array<std::array<int, 3>, 256> colours{};
  bool marked = palette[0] == kPaletteMarker;
  for (std::size_t i = 0; i < 256; ++i) {
    for (std::size_t k = 0; k < 3; ++k) {
      int v = palette[1 + 3 * i + k];
      colours[i][k] = marked ? v >> 2 : v;
    }
  }
  return colours;
}

namespace {

// Weighted sums in hundredths, so that the rounding is exact: 30 R + 59 G + 11 B.
int grey_hundredths(const std::array<int, 3>& c) { return 30 * c[0] + 59 * c[1] + 11 * c[2]; }

Byte clamp_level(long level) { return static_cast<Byte>(std::clamp(level, 0L, 15L)); }

Byte nearest_display_index(const std::array<int, 3>& c) {
  int best = 0;
  long best_distance = -1;
  for (int j = 0; j < 16; ++j) {
    const screens::Rgb6& ref = screens::kReferenceColours[static_cast<std::size_t>(j)];
    long dr = c[0] - ref.red, dg = c[1] - ref.green, db = c[2] - ref.blue;
    long distance = dr * dr + dg * dg + db * db;
    if (best_distance < 0 || distance < best_distance) {
      best = j;
      best_distance = distance;
    }
  }
  return static_cast<Byte>(best);
}

}  // namespace

Mapping build_mapping(ByteSpan palette, ColourMode mode) {
  auto colours = read_palette(palette);
  Mapping mapping{};
  switch (mode) {
    case ColourMode::colour:
      for (std::size_t i = 0; i < 256; ++i) mapping[i] = nearest_display_index(colours[i]);
      break;
    case ColourMode::black_white:
      // The integer part of (0.30 R + 0.59 G + 0.11 B) / 4.
      for (std::size_t i = 0; i < 256; ++i) mapping[i] = clamp_level(grey_hundredths(colours[i]) / 400);
      break;
    case ColourMode::high_contrast: {
      std::array<long, 256> greys{};
      long smallest = 64, largest = 0;
      for (std::size_t i = 0; i < 256; ++i) {
        greys[i] = (grey_hundredths(colours[i]) + 50) / 100;  // rounded, half up
        smallest = std::min(smallest, greys[i]);
        largest = std::max(largest, greys[i]);
      }
      long span = largest - smallest;
      for (std::size_t i = 0; i < 256; ++i) {
        // round((g - smallest) * 15 / span); no span (one grey only) gives level 0.
        long scaled = span > 0 ? (2 * (greys[i] - smallest) * 15 + span) / (2 * span) : 0;
        mapping[i] = clamp_level(scaled);
      }
      break;
    }
  }
  return mapping;
}

DrawResult draw_picture(display::Display& display, const Header& header, Decoder& decoder,
                        const platform::ReadSome& source, const Mapping* mapping, display::KeySource* keys) {
  DrawResult result;
  PictureType type = picture_type(header);
  if (type == PictureType::none || (type == PictureType::colours256 && mapping == nullptr)) return result;
  result.drawn = true;
  int rows = std::min(picture_rows(header), display::kHeight);
  int per_line = header.bytes_per_line;

  if (type == PictureType::colours256) {
    for (int row = 0; row < rows; ++row) {
      if (keys != nullptr && keys->key_waiting()) {
        display::Key k = keys->read_key();
        if (k.end_of_input || k.ascii == display::kEscape) {
          result.interrupted = true;
          break;
        }
      }
      for (int x = 0; x < per_line; ++x) {
        Byte v = decoder.next(source);
        if (x < display::kWidth) display.put_pixel(x, row, (*mapping)[v]);
      }
      ++result.rows;
    }
    return result;
  }

  const int planes = type == PictureType::colours16 ? 4 : 1;
  display.set_map_mask(0x0F);
  for (int row = 0; row < rows; ++row) {
    for (int plane = 0; plane < planes; ++plane) {
      if (planes == 4) display.set_map_mask(static_cast<std::uint8_t>(1u << plane));
      for (int b = 0; b < per_line; ++b) {
        Byte v = decoder.next(source);
        if (b < display::kBytesPerLine) display.write_video_byte(0, row * display::kBytesPerLine + b, v);
      }
    }
    ++result.rows;
  }
  display.set_map_mask(0x0F);
  return result;
}

}  // namespace zx::pcx
