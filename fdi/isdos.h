// IS-DOS texts as the suite writes them, from DOS texts.
//
// IS-DOS keeps a text as a plain byte stream without a header:
//   0x0D  end of line (the DOS line feed after it is dropped; every 0x0A is dropped)
//   0x18  two spaces    (space-packing variant only)
//   0x19  three spaces  (space-packing variant only)
//   0x03  end of text, always the last byte, written once
//   any other byte stands for itself: no character set translation, tabs and other
//   control bytes are carried as they are.
//
// Packing notes. With k pending spaces (0 to 3, 0 at the start):
//   - when k is 3 before a byte is looked at, 0x19 is written and k becomes 0,
//     whatever that byte is;
//   - a line feed is dropped and leaves k as it is, so one or two pending spaces travel
//     across it to the next byte that is neither a space nor a line feed;
//   - a space makes k one larger and writes nothing;
//   - any other byte first writes the pending spaces (0x18 for two, 0x20 for one),
//     then itself.
// Spaces still pending at the end of the text are not written.
#pragma once

#include <cstdint>

#include "common/bytes.h"
#include "common/result.h"
#include "platform/file.h"

namespace zx::fdi {

constexpr Byte kIsdosLineEnd = 0x0D;
constexpr Byte kDosLineFeed = 0x0A;
constexpr Byte kIsdosTwoSpaces = 0x18;
constexpr Byte kIsdosThreeSpaces = 0x19;
constexpr Byte kIsdosEndOfText = 0x03;

enum class IsdosVariant {
  plain,        // line feeds dropped, end byte added
  pack_spaces,  // also runs of spaces packed into 0x18 and 0x19
};

// The conversion as a stream: feed the text in pieces of any size, then finish once.
// The output never runs ahead of the input (at most one byte per byte read, and the
// end byte only at the finish), so a converted text may be written over its own source.
class IsdosEncoder {
 public:
  explicit IsdosEncoder(IsdosVariant variant) : variant_(variant) {}

  // Appends the converted form of text to out.
  void feed(ByteSpan text, ByteVector& out);
  // Appends the end of text.
  void finish(ByteVector& out);

 private:
  IsdosVariant variant_;
  int pending_spaces_ = 0;
};

// The whole text converted at once, end byte included.
ByteVector txt_to_isdos(ByteSpan text, IsdosVariant variant);

// A failed conversion between files, and on which side it failed.
struct ConvertError {
  enum class Kind { read_failed, write_failed, too_long } kind = Kind::read_failed;
  platform::IoError io;  // for read_failed and write_failed
};

// Converts the whole of in, from its first byte to its end, into out from its first
// byte, and cuts out to the converted length, which it returns. in and out may be two
// descriptors of the same file: the text is then converted in place.
Result<std::uint64_t, ConvertError> txt_to_isdos(platform::File& in, platform::File& out, IsdosVariant variant);

// Converts the whole of in into memory; a result longer than limit bytes is too_long
// (found without holding more than about limit bytes).
Result<ByteVector, ConvertError> txt_to_isdos(platform::File& in, IsdosVariant variant, std::size_t limit);

}  // namespace zx::fdi
