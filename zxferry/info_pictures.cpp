// The size and kind of a screen or picture file, for its description: read from each
// picture format's own header, big-endian where the format is (PNG, JPEG).
#include "zxferry/info.h"

#include "screens/multicolour.h"

namespace zx::ferry {

using nlohmann::json;

namespace {

unsigned be16(ByteSpan bytes, std::size_t o) { return static_cast<unsigned>(bytes[o] << 8 | bytes[o + 1]); }
std::uint32_t be32(ByteSpan bytes, std::size_t o) { return static_cast<std::uint32_t>(be16(bytes, o)) << 16 | be16(bytes, o + 2); }

// BMP: a 12-byte core header holds 16-bit sizes, every later header 32-bit signed ones.
void describe_bmp(json& file, ByteSpan bytes) {
  file["kind"] = "BMP picture";
  if (get_le32(bytes, 14) == 12) {
    file["width"] = get_le16(bytes, 18);
    file["height"] = get_le16(bytes, 20);
    file["bits_per_pixel"] = get_le16(bytes, 24);
  } else if (bytes.size() >= 30) {
    file["width"] = static_cast<std::int32_t>(get_le32(bytes, 18));
    file["height"] = static_cast<std::int32_t>(get_le32(bytes, 22));
    file["bits_per_pixel"] = get_le16(bytes, 28);
  }
}

// JPEG: the frame header (SOF0 to SOF15 but DHT, JPG and DAC) holds the size.
void describe_jpeg(json& file, ByteSpan bytes) {
  file["kind"] = "JPEG picture";
  std::size_t p = 2;
  while (p + 9 <= bytes.size() && bytes[p] == 0xFF) {
    Byte marker = bytes[p + 1];
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      file["height"] = be16(bytes, p + 5);
      file["width"] = be16(bytes, p + 7);
      return;
    }
    p += 2 + be16(bytes, p + 2);
  }
}

void describe_screen(json& file, Format format, ByteSpan bytes) {
  if (format == Format::mlt) {
    const std::string cells(screens::cell_height_names().name_of(screens::multicolour_cell_height(bytes)));
    file["kind"] = "multicolour screen, attribute cells of " + cells;
    file["width"] = 256;
    file["height"] = 192;
    file["cells"] = cells;
    return;
  }
  if (format == Format::img) {
    file["kind"] = "two screens shown in turn";
    file["width"] = 256;
    file["height"] = 192;
    return;
  }
  if (format == Format::tmx) {
    file["kind"] = "high-resolution screen (two bitmaps)";
    file["width"] = 512;
    file["height"] = 192;
    return;
  }
  file["kind"] = bytes.size() == 6144 || bytes.size() == 6149 ? "screen bitmap without attributes"
                                                               : "screen with attributes";
  file["width"] = 256;
  file["height"] = 192;
  file["code_header"] = bytes.size() == 6917 || bytes.size() == 6149;
}

}  // namespace

void describe_picture(json& file, Format format, ByteSpan bytes) {
  switch (format) {
    case Format::scr: case Format::tmx: case Format::mlt: case Format::img: describe_screen(file, format, bytes); break;
    case Format::bmp: describe_bmp(file, bytes); break;
    case Format::pcx:
      file["kind"] = "PCX picture";
      file["width"] = get_le16(bytes, 8) - get_le16(bytes, 4) + 1;
      file["height"] = get_le16(bytes, 10) - get_le16(bytes, 6) + 1;
      file["bits_per_pixel"] = bytes[3] * bytes[65];
      break;
    case Format::png:
      file["kind"] = "PNG picture";
      if (bytes.size() >= 24) {
        file["width"] = be32(bytes, 16);
        file["height"] = be32(bytes, 20);
      }
      break;
    case Format::gif:
      file["kind"] = "GIF picture";
      if (bytes.size() >= 10) {
        file["width"] = get_le16(bytes, 6);
        file["height"] = get_le16(bytes, 8);
      }
      break;
    case Format::jpeg: describe_jpeg(file, bytes); break;
    default: break;
  }
}

}  // namespace zx::ferry
