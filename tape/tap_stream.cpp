#include "tape/tap_stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zx::tape {

namespace {
constexpr std::size_t kLengthWordSize = 2;
}  // namespace

TapStreamReader::TapStreamReader(ByteSpan tape, std::size_t lookahead)
    : lookahead_(lookahead), read_size_(0), bytes_(tape.data()), capacity_(tape.size()), end_(tape.size()),
      at_end_(true) {}

TapStreamReader::TapStreamReader(platform::File& file, std::size_t lookahead, std::size_t read_size)
    : TapStreamReader([&file](MutableByteSpan out) { return file.read_some(out); }, lookahead, read_size) {}

TapStreamReader::TapStreamReader(ReadSome source, std::size_t lookahead, std::size_t read_size)
    : source_(std::move(source)), lookahead_(lookahead), read_size_(read_size) {
  // Room for the largest block with its lookahead, and a whole read on top: after the
  // unread bytes are moved to the front there is always space for one more read.
  capacity_ = kLargestBlock + lookahead_ + read_size_;
  buffer_ = std::make_unique_for_overwrite<Byte[]>(capacity_);
  bytes_ = buffer_.get();
}

platform::IoStatus TapStreamReader::fill(std::size_t count) {
  while (buffered() < count && !at_end_) {
    const std::size_t want = read_size_ == kExactReads ? count - buffered() : read_size_;
    if (capacity_ - end_ < want) {
      const std::size_t kept = buffered();
      std::memmove(buffer_.get(), buffer_.get() + begin_, kept);
      begin_ = 0;
      end_ = kept;
    }
    auto got = source_(MutableByteSpan(buffer_.get() + end_, want));
    if (!got) return fail(got.error());
    if (*got == 0) at_end_ = true;
    end_ += *got;
  }
  return {};
}

platform::IoResult<TapStreamBlock> TapStreamReader::next_head() {
  begin_ += consume_;
  offset_ += consume_;
  consume_ = 0;
  TapStreamBlock block;
  block.offset = offset_;
  if (auto filled = fill(kLengthWordSize); !filled) return fail(filled.error());
  const Byte* at = bytes_ + begin_;
  if (buffered() == 0) return block;  // the end
  if (buffered() < kLengthWordSize) {
    block.kind = TapStreamBlock::Kind::truncated;
    block.length = at[0];
    consume_ = buffered();
    return block;
  }
  block.kind = TapStreamBlock::Kind::head;
  block.length = get_le16(ByteSpan(at, kLengthWordSize), 0);
  head_length_ = block.length;
  return block;
}

platform::IoResult<TapStreamBlock> TapStreamReader::rest() {
  TapStreamBlock block;
  block.offset = offset_;
  block.length = head_length_;
  const std::size_t whole = kLengthWordSize + std::size_t{block.length};
  if (auto filled = fill(whole + lookahead_); !filled) return fail(filled.error());
  const Byte* at = bytes_ + begin_;
  if (buffered() < whole) {
    block.kind = TapStreamBlock::Kind::truncated;
    block.data = ByteSpan(at + kLengthWordSize, buffered() - kLengthWordSize);
    consume_ = buffered();
    return block;
  }
  block.kind = TapStreamBlock::Kind::block;
  block.data = ByteSpan(at + kLengthWordSize, block.length);
  block.following = ByteSpan(at + whole, std::min(lookahead_, buffered() - whole));
  consume_ = whole;
  return block;
}

platform::IoResult<TapStreamBlock> TapStreamReader::next() {
  auto head = next_head();
  if (!head || head->kind != TapStreamBlock::Kind::head) return head;
  return rest();
}

}  // namespace zx::tape
