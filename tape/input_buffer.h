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
  InputBuffer(InputBuffer&& other) noexcept;
  InputBuffer& operator=(InputBuffer&&) = delete;
  ~InputBuffer();

  ByteSpan bytes() const { return {bytes_.get(), size_}; }

 private:
  Storage bytes_;
  std::size_t size_ = 0;
};

// Reads as many bytes as the file's size gives, from its current position (a freshly
// opened file: its start), with one call.
Result<InputBuffer, LoadError> load_input(platform::File& file);

}  // namespace zx::tape
