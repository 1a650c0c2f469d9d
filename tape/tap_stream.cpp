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
    : TapStreamReader(platform::read_some_from(file), lookahead, read_size) {}

TapStreamReader::TapStreamReader(platform::ReadSome source, std::size_t lookahead, std::size_t read_size)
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

std::size_t TapStreamReader::whole_block_at_begin() const {
  return kLengthWordSize + std::size_t{get_le16(ByteSpan(bytes_ + begin_, kLengthWordSize), 0)};
}

platform::IoResult<TapStreamBlock> TapStreamReader::next_head() {
  drop_last();
  if (auto filled = fill(kLengthWordSize); !filled) return fail(filled.error());
  if (buffered() < kLengthWordSize) return cut();  // the end, or a length word cut short
  TapStreamBlock block;
  block.kind = TapStreamBlock::Kind::head;
  block.offset = offset_;
  block.length = get_le16(ByteSpan(bytes_ + begin_, kLengthWordSize), 0);
  return block;
}

platform::IoResult<TapStreamBlock> TapStreamReader::rest() {
  if (auto filled = fill(whole_block_at_begin() + lookahead_); !filled) return fail(filled.error());
  return cut();
}

platform::IoResult<TapStreamBlock> TapStreamReader::next() {
  drop_last();
  if (auto filled = fill(kLengthWordSize); !filled) return fail(filled.error());
  if (buffered() >= kLengthWordSize) {
    if (auto filled = fill(whole_block_at_begin() + lookahead_); !filled) return fail(filled.error());
  }
  return cut();
}

}  // namespace zx::tape
