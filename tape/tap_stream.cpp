#include "tape/tap_stream.h"

#include <algorithm>
#include <cstring>

namespace zx::tape {

TapStreamReader::TapStreamReader(platform::File& file, std::size_t lookahead, std::size_t read_size)
    : file_(file), lookahead_(lookahead), read_size_(std::max<std::size_t>(read_size, 1)) {
  // Room for the largest block with its lookahead, and a whole read on top: after the
  // unread bytes are moved to the front there is always space for one more read.
  capacity_ = kLargestBlock + lookahead_ + read_size_;
  buffer_ = std::make_unique_for_overwrite<Byte[]>(capacity_);
}

platform::IoStatus TapStreamReader::fill(std::size_t count) {
  while (buffered() < count && !at_end_) {
    if (capacity_ - end_ < read_size_) {
      const std::size_t kept = buffered();
      std::memmove(buffer_.get(), buffer_.get() + begin_, kept);
      begin_ = 0;
      end_ = kept;
    }
    auto got = file_.read_some(MutableByteSpan(buffer_.get() + end_, read_size_));
    if (!got) return fail(got.error());
    if (*got == 0) at_end_ = true;
    end_ += *got;
  }
  return {};
}

platform::IoResult<TapStreamBlock> TapStreamReader::next() {
  begin_ += consume_;
  offset_ += consume_;
  consume_ = 0;
  TapStreamBlock block;
  block.offset = offset_;
  if (auto filled = fill(2); !filled) return fail(filled.error());
  const Byte* at = buffer_.get() + begin_;
  if (buffered() == 0) return block;  // the end
  if (buffered() < 2) {
    block.kind = TapStreamBlock::Kind::truncated;
    block.length = at[0];
    consume_ = buffered();
    return block;
  }
  block.length = get_le16(ByteSpan(at, 2), 0);
  const std::size_t whole = 2 + std::size_t{block.length};
  if (auto filled = fill(whole + lookahead_); !filled) return fail(filled.error());
  at = buffer_.get() + begin_;
  if (buffered() < whole) {
    block.kind = TapStreamBlock::Kind::truncated;
    block.data = ByteSpan(at + 2, buffered() - 2);
    consume_ = buffered();
    return block;
  }
  block.kind = TapStreamBlock::Kind::block;
  block.data = ByteSpan(at + 2, block.length);
  block.following = ByteSpan(at + whole, std::min(lookahead_, buffered() - whole));
  consume_ = whole;
  return block;
}

}  // namespace zx::tape
