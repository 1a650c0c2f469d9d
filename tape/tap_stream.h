// TAP blocks read from a file front to back in large reads, for programs that walk a
// tape once and must not hold all of it: memory stays at one read and the largest block
// (a length word and 65535 bytes) whatever the tape's size, and a block that a read cuts
// in two is joined in the buffer.
//
// Each block comes with its place in the file, its length word and its bytes, and, when
// asked for, with up to a fixed number of the bytes that follow it in the file (a program
// that copies whole sectors from a block's body reads on past its end). A tape that ends
// inside a length word or a block gives one truncated block with what is there, then the
// end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/bytes.h"
#include "platform/file.h"

namespace zx::tape {

struct TapStreamBlock {
  enum class Kind {
    block,      // a whole block: data holds its length bytes
    truncated,  // the file ends inside the length word or the block: data holds what is there
    end,        // no byte left
  } kind = Kind::end;
  std::uint64_t offset = 0;  // of the length word in the file
  // The length word. When only its first byte is in the file, that byte alone (the
  // missing high byte counts as zero).
  std::uint16_t length = 0;
  ByteSpan data;       // the bytes after the length word: all `length` of them for a block
  ByteSpan following;  // up to the reader's lookahead bytes after the block, directly after data
  // data and following as one span, as they lie in the file.
  ByteSpan data_and_following() const { return {data.data(), data.size() + following.size()}; }
};

class TapStreamReader {
 public:
  static constexpr std::size_t kDefaultReadSize = std::size_t{1} << 20;
  static constexpr std::size_t kLargestBlock = 2 + 65535;

  // Reads file from its current position. Every read asks for read_size bytes
  // (a smaller read_size only for tests of the joins); lookahead is how many bytes after
  // each block are offered as `following`.
  explicit TapStreamReader(platform::File& file, std::size_t lookahead = 0, std::size_t read_size = kDefaultReadSize);

  // The next block. Its spans stay valid until the next call.
  platform::IoResult<TapStreamBlock> next();

 private:
  // Reads until at least count bytes are buffered after begin_, or the file ends.
  platform::IoStatus fill(std::size_t count);
  std::size_t buffered() const { return end_ - begin_; }

  platform::File& file_;
  std::size_t lookahead_;
  std::size_t read_size_;
  // Not cleared when made: only the bytes read are ever looked at, and pages of a large
  // buffer that a short tape never reaches are never touched.
  std::unique_ptr<Byte[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;         // first byte not yet handed out
  std::size_t end_ = 0;           // end of the bytes read
  std::uint64_t offset_ = 0;      // file offset of begin_, counted from where reading began
  std::size_t consume_ = 0;       // bytes of the last block, dropped at the next call
  bool at_end_ = false;           // the file gave no more bytes
};

}  // namespace zx::tape
