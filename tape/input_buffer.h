// The whole input file of a converter in one buffer, read with one call.
#pragma once

#include <memory>

#include "common/bytes.h"
#include "common/result.h"
#include "platform/file.h"

namespace zx::tape {

enum class LoadError {
  not_enough_memory,  // over the memory budget, or the allocation failed
  read_failed,        // the read failed or gave fewer bytes than the file's size
};

// Holds its bytes and its share of the memory budget until it goes.
class InputBuffer {
 public:
  struct Release {
    void operator()(Byte* bytes) const;
  };
  using Storage = std::unique_ptr<Byte, Release>;

  InputBuffer(Storage bytes, std::size_t size) : bytes_(std::move(bytes)), size_(size) {}
  // Bytes read from a stream, already charged to the budget.
  explicit InputBuffer(ByteVector bytes) : streamed_(std::move(bytes)), size_(streamed_.size()) {}
  InputBuffer(InputBuffer&& other) noexcept;
  InputBuffer& operator=(InputBuffer&&) = delete;
  ~InputBuffer();

  ByteSpan bytes() const { return bytes_ ? ByteSpan(bytes_.get(), size_) : ByteSpan(streamed_); }

 private:
  Storage bytes_;
  ByteVector streamed_;
  std::size_t size_ = 0;
};

// Reads the input from its current position (a freshly opened file: its start) to its
// end. A regular file is read with one call of its size; a pipe, a device or /dev/stdin,
// which have no size to ask, is read in blocks to its end.
Result<InputBuffer, LoadError> load_input(platform::File& file);

}  // namespace zx::tape
