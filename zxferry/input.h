// Reading an input whole: every input (a regular file, a pipe, a device, standard input)
// is read to its end into memory, never mapped, under the largest input the command
// reads. Every input of a run is read once, through this reader.
#pragma once

#include <string>

#include "common/bytes.h"
#include "common/result.h"

namespace zx::ferry {

class InputFile {
 public:
  InputFile() = default;
  // Bytes already in memory (a test's fixture, or a file read some other way).
  explicit InputFile(ByteVector bytes) : owned_(std::move(bytes)) {}
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // "-" is standard input. Reads at most limit bytes: one more fails with the limit
  // named, so an endless stream (/dev/zero, a pipe that never closes) stops at once
  // instead of taking all memory. The error is a sentence for the message.
  static Result<InputFile, std::string> open(const std::string& path);
  static Result<InputFile, std::string> open(const std::string& path, std::uint64_t limit);
  ByteSpan bytes() const { return block_ != nullptr ? ByteSpan(block_, block_size_) : ByteSpan(owned_); }

 private:
  // A large regular file is read into one block of memory of its size, taken from the
  // system on huge pages where it can and populated ahead (no fault per page); anything
  // else grows a vector as it is read.
  Byte* block_ = nullptr;
  std::size_t block_size_ = 0;     // bytes read into the block
  std::size_t block_length_ = 0;   // the block's size
  ByteVector owned_;
};

}  // namespace zx::ferry
