#include "screens/screen.h"

#include <cassert>

namespace zx::screens {

bool pixel_is_ink(ByteSpan bitmap, int x, int y) {
  assert(bitmap.size() >= kBitmapSize && x >= 0 && x < kWidth && y >= 0 && y < kHeight);
  return (bitmap[bitmap_offset(y, x >> 3)] & pixel_mask(x)) != 0;
}

void set_pixel(MutableByteSpan bitmap, int x, int y, bool ink) {
  assert(bitmap.size() >= kBitmapSize && x >= 0 && x < kWidth && y >= 0 && y < kHeight);
  Byte& byte = bitmap[bitmap_offset(y, x >> 3)];
  if (ink) {
    byte = static_cast<Byte>(byte | pixel_mask(x));
  } else {
    byte = static_cast<Byte>(byte & ~pixel_mask(x));
  }
}

int pixel_colour(ByteSpan screen, int x, int y) {
  assert(screen.size() >= kScreenSize);
  Byte attribute = screen[attribute_offset(y, x >> 3)];
  return pixel_is_ink(screen, x, y) ? ink_of(attribute) : paper_of(attribute);
}

std::array<Byte, kCodeHeaderSize> encode_code_header(const CodeHeader& header) {
  std::array<Byte, kCodeHeaderSize> bytes{};
  bytes[kCodeTypeOffset] = header.type;
  put_le16(bytes, kCodeLengthOffset, header.length);
  put_le16(bytes, kCodeAddressOffset, header.address);
  return bytes;
}

CodeHeader decode_code_header(ByteSpan header5) {
  assert(header5.size() >= kCodeHeaderSize);
  return CodeHeader{header5[kCodeTypeOffset], get_le16(header5, kCodeLengthOffset),
                    get_le16(header5, kCodeAddressOffset)};
}

}  // namespace zx::screens
