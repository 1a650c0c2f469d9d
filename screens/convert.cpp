#include "screens/convert.h"

#include <algorithm>
#include <cassert>

#include "screens/screen.h"

namespace zx::screens {

ByteVector bitmap_to_mono_rows(ByteSpan bitmap) {
  assert(bitmap.size() >= kBitmapSize);
  ByteVector rows(kBitmapSize);
  std::uint16_t offset = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(kHeight); ++i) {
    if (i > 0) offset = next_row_down(offset);
    std::copy_n(bitmap.begin() + offset, kRowBytes, rows.begin() + static_cast<std::ptrdiff_t>(6112 - 32 * i));
  }
  return rows;
}

ByteVector bitmap_to_inverted_mono_rows(ByteSpan bitmap) {
  assert(bitmap.size() >= kBitmapSize);
  ByteVector rows;
  rows.reserve(kBitmapSize);
  for (const auto& row : kBottomUpWalk) {
    for (std::size_t c = 0; c < kRowBytes; ++c) rows.push_back(static_cast<Byte>(255 - bitmap[row.offset + c]));
  }
  return rows;
}

ByteVector tmx_to_inverted_mono_rows(ByteSpan first, ByteSpan second) {
  assert(first.size() >= kBitmapSize && second.size() >= kBitmapSize);
  ByteVector rows;
  rows.reserve(4 * kBitmapSize);
  for (const auto& row : kBottomUpWalk) {
    for (int copy = 0; copy < 2; ++copy) {
      for (std::size_t c = 0; c < kRowBytes; ++c) {
        rows.push_back(static_cast<Byte>(255 - first[row.offset + c]));
        rows.push_back(static_cast<Byte>(255 - second[row.offset + c]));
      }
    }
  }
  return rows;
}

ByteVector screen_to_colour_rows(ByteSpan bitmap, ByteSpan attributes) {
  assert(bitmap.size() >= kBitmapSize && attributes.size() >= kAttributesSize);
  ByteVector rows;
  rows.reserve(4 * kBitmapSize);
  for (const auto& row : kBottomUpWalk) {
    for (std::size_t c = 0; c < kRowBytes; ++c) {
      Byte pixels = bitmap[row.offset + c];
      Byte attribute = attributes[row.attribute_offset - kAttributesOffset + c];
      Byte ink = kBmpBrightIndex[static_cast<std::size_t>(ink_of(attribute))];
      Byte paper = kBmpBrightIndex[static_cast<std::size_t>(paper_of(attribute))];
      for (int bit = 7; bit > 0; bit -= 2) {
        Byte left = (pixels >> bit) & 1 ? ink : paper;
        Byte right = (pixels >> (bit - 1)) & 1 ? ink : paper;
        rows.push_back(static_cast<Byte>(16 * left + right));
      }
    }
  }
  return rows;
}

ByteVector inverted_mono_rows_to_bitmap(ByteSpan rows) {
  assert(rows.size() >= kBitmapSize);
  ByteVector bitmap(kBitmapSize);
  std::size_t next = 0;
  for (const auto& row : kBottomUpWalk) {
    for (std::size_t c = 0; c < kRowBytes; ++c) bitmap[row.offset + c] = static_cast<Byte>(255 - rows[next++]);
  }
  return bitmap;
}

Byte pack_group(ByteSpan eight_pixels) {
  assert(eight_pixels.size() >= 8);
  unsigned packed = 0;
  for (int k = 0; k < 8; ++k) {
    if (eight_pixels[static_cast<std::size_t>(k)] != 0) packed |= pixel_mask(k);
  }
  return static_cast<Byte>(packed);
}

ByteVector packed_groups_to_bitmap(ByteSpan packed) {
  assert(packed.size() >= kBitmapSize);
  ByteVector bitmap(kBitmapSize);
  std::size_t next = kBitmapSize;
  for (int third = 0; third < 3; ++third) {
    for (int cell_row = 0; cell_row < 8; ++cell_row) {
      for (int line = 0; line < 8; ++line) {
        int y = 64 * third + 8 * cell_row + line;
        for (int c = kColumns - 1; c >= 0; --c) bitmap[bitmap_offset(y, c)] = packed[--next];
      }
    }
  }
  return bitmap;
}

namespace {

// Copies up to count bytes of file from at into out; returns how many there were.
std::size_t take_up_to(ByteSpan file, std::size_t at, std::size_t count, MutableByteSpan out) {
  std::size_t available = at < file.size() ? std::min(count, file.size() - at) : 0;
  std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), available, out.begin());
  return available;
}

}  // namespace

Result<ScreenFile, ScreenFileError> read_screen_file(ByteSpan file) {
  constexpr std::size_t kHead = kCodeHeaderSize;
  if (file.size() < kHead) return fail(ScreenFileError::too_short);

  ScreenFile screen_file;
  screen_file.bitmap.assign(kBitmapSize, 0);
  screen_file.attributes.assign(kAttributesSize, kDefaultAttribute);
  MutableByteSpan bitmap(screen_file.bitmap);

  Byte length_high = 0;
  std::size_t at = kHead;
  if (file[kCodeTypeOffset] == kCodeType) {
    std::size_t got = take_up_to(file, at, kBitmapSize, bitmap);
    screen_file.wrong_length = got < kBitmapSize;
    at += got;
    length_high = file[kCodeLengthOffset + 1];
  } else {
    // A plain screen: the five bytes already read are its first bitmap bytes.
    screen_file.no_header = true;
    std::copy_n(file.begin(), kHead, bitmap.begin());
    std::size_t got = take_up_to(file, at, kBitmapSize - kHead, bitmap.subspan(kHead));
    screen_file.wrong_length = got < kBitmapSize - kHead;
    at += got;
    length_high = static_cast<Byte>(kFullScreenLength >> 8);
  }

  screen_file.non_standard = length_high != 0x1B && length_high != 0x18;
  if (length_high > 0x1A) {
    std::size_t got = take_up_to(file, at, kAttributesSize, screen_file.attributes);
    screen_file.no_attributes = got < kAttributesSize;
  }
  return screen_file;
}

}  // namespace zx::screens
