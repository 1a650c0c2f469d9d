// The one TAP block reader: the blocks of a tape, front to back, over a tape held in
// memory (read in place, nothing copied) or over a stream read in large reads (memory
// stays at one read and the largest block, a length word and 65535 bytes, whatever the
// tape's size; a block that a read cuts in two is joined in the buffer).
//
// Each block comes with its place in the tape, its length word and its bytes, and, when
// asked for, with up to a fixed number of the bytes that follow it (a program that copies
// whole sectors from a block's body reads on past its end). A tape that ends inside a
// length word or a block gives one truncated block with what is there, then the end.
// The reader judges nothing else: a zero length word, a wrong flag or checksum and what a
// cut block means are each caller's own rules.
//
// A block can also be read in two steps, its length word first (next_head) and then its
// bytes (rest), for a reader that decides from the length word whether to read on.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "common/bytes.h"
#include "platform/file.h"

namespace zx::tape {

struct TapStreamBlock {
  enum class Kind {
    block,      // a whole block: data holds its length bytes
    truncated,  // the tape ends inside the length word or the block: data holds what is there
    end,        // no byte left
    head,       // from next_head only: the length word is read, the bytes are not yet
  } kind = Kind::end;
  std::uint64_t offset = 0;  // of the length word in the tape
  // The length word. When only its first byte is in the tape, that byte alone (the
  // missing high byte counts as zero).
  std::uint16_t length = 0;
  ByteSpan data;       // the bytes after the length word: all `length` of them for a block
  ByteSpan following;  // up to the reader's lookahead bytes after the block, directly after data
  // data and following as one span, as they lie in the tape.
  ByteSpan data_and_following() const { return {data.data(), data.size() + following.size()}; }
};

class TapStreamReader {
 public:
  static constexpr std::size_t kDefaultReadSize = std::size_t{1} << 20;
  static constexpr std::size_t kLargestBlock = 2 + 65535;
  // A read_size that asks each read for just the bytes still missing: nothing is read
  // past the block being read (for a source that buffers already, or one whose reads are
  // counted).
  static constexpr std::size_t kExactReads = 0;

  // The tape in memory, read in place: the spans point into it.
  explicit TapStreamReader(ByteSpan tape, std::size_t lookahead = 0);
  // Reads file from its current position. Every read asks for read_size bytes
  // (a smaller read_size only for tests of the joins); lookahead is how many bytes after
  // each block are offered as `following`.
  explicit TapStreamReader(platform::File& file, std::size_t lookahead = 0, std::size_t read_size = kDefaultReadSize);
  explicit TapStreamReader(platform::ReadSome source, std::size_t lookahead = 0, std::size_t read_size = kDefaultReadSize);

  // The next block. Its spans stay valid until the next call. Over a tape in memory
  // reading cannot fail.
  platform::IoResult<TapStreamBlock> next();
  // The length word of the next block: Kind::head with offset and length, or the end, or
  // a truncated block of one byte.
  platform::IoResult<TapStreamBlock> next_head();
  // After Kind::head: the block's bytes, as next() gives them.
  platform::IoResult<TapStreamBlock> rest();
  // For a reader made over a tape in memory: next() without the result wrapper (there is
  // nothing to read, so nothing can fail). Inline: it is the whole walk of a span.
  TapStreamBlock next_in_memory() {
    drop_last();
    return cut();
  }

  // Bytes of the tape taken so far (the blocks handed out, counted from where reading began).
  std::uint64_t position() const { return offset_ + consume_; }

 private:
  // Reads until at least count bytes are buffered after begin_, or the source ends.
  platform::IoStatus fill(std::size_t count);
  std::size_t buffered() const { return end_ - begin_; }
  // With at least a length word buffered: the size of the block it begins, word included.
  std::size_t whole_block_at_begin() const;
  // Drops the bytes of the block last handed out.
  void drop_last() {
    begin_ += consume_;
    offset_ += consume_;
    consume_ = 0;
  }
  // The block at begin_ from the bytes buffered, as far as they go: the end, a cut length
  // word, a cut block, or a whole block with up to lookahead bytes after it.
  TapStreamBlock cut() {
    TapStreamBlock block;
    block.offset = offset_;
    const std::size_t have = buffered();
    const Byte* at = bytes_ + begin_;
    if (have == 0) return block;
    block.kind = TapStreamBlock::Kind::truncated;
    if (have < 2) {
      block.length = at[0];
      consume_ = have;
      return block;
    }
    block.length = static_cast<std::uint16_t>(at[0] | at[1] << 8);
    const std::size_t whole = 2 + std::size_t{block.length};
    if (have < whole) {
      block.data = ByteSpan(at + 2, have - 2);
      consume_ = have;
      return block;
    }
    block.kind = TapStreamBlock::Kind::block;
    block.data = ByteSpan(at + 2, block.length);
    block.following = ByteSpan(at + whole, std::min(lookahead_, have - whole));
    consume_ = whole;
    return block;
  }

  platform::ReadSome source_;  // empty for a tape in memory
  std::size_t lookahead_;
  std::size_t read_size_;
  // Not cleared when made: only the bytes read are ever looked at, and pages of a large
  // buffer that a short tape never reaches are never touched.
  std::unique_ptr<Byte[]> buffer_;
  const Byte* bytes_ = nullptr;   // buffer_, or the tape in memory
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;         // first byte not yet handed out
  std::size_t end_ = 0;           // end of the bytes read
  std::uint64_t offset_ = 0;      // tape offset of begin_, counted from where reading began
  std::size_t consume_ = 0;       // bytes of the last block, dropped at the next call
  bool at_end_ = false;           // the source gave no more bytes
};

}  // namespace zx::tape
