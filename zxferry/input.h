// Reading an input whole: a regular file mapped into memory, anything else (a pipe, a
// device, standard input) read to its end. Every input of a run is read once, through
// this reader.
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

  // "-" is standard input. The error is a sentence for the message.
  static Result<InputFile, std::string> open(const std::string& path);
  ByteSpan bytes() const { return map_ != nullptr ? ByteSpan(static_cast<const Byte*>(map_), map_size_) : ByteSpan(owned_); }

 private:
  void* map_ = nullptr;
  std::size_t map_size_ = 0;
  ByteVector owned_;
};

}  // namespace zx::ferry
