// An image file that appears only when it is complete: its bytes go to a new temporary
// file in the target's directory, which is renamed over the target at the end. A run
// that fails removes the temporary file, so an existing file of the target's name
// survives it unchanged; so does a run that SIGTERM, SIGHUP or SIGINT ends.
//
// A target that is a symbolic link is followed first: the temporary file lies beside
// the real file, whose place it takes, and the link stays. A target that exists and is
// no regular file (a device, a FIFO, a socket, a directory) is never replaced.
#pragma once

#include <string>

#include "common/bytes.h"
#include "common/result.h"
#include "platform/replace.h"

namespace zx::floppy {

enum class ImageOpenError {
  not_regular,  // the target exists and is a device, a FIFO or a socket
  cannot_open,  // its directory does not exist or refuses a new file, it is a directory, or
                // it may not be written
};

enum class ImageWriteError {
  disk_full,  // no room on the file system, or the file may not grow that large
  failed,     // any other failure of a write, of the final flush or of the rename
};

class ImageOutput {
 public:
  static Result<ImageOutput, ImageOpenError> create(const std::string& target);

  ImageOutput(ImageOutput&& other) noexcept;
  ImageOutput& operator=(ImageOutput&&) = delete;
  ImageOutput(const ImageOutput&) = delete;
  ImageOutput& operator=(const ImageOutput&) = delete;
  // Removes the temporary file unless commit() succeeded.
  ~ImageOutput();

  Status<ImageWriteError> write(ByteSpan bytes);
  // Flushes the file to its disk, closes it and renames it over the target. On failure
  // the temporary file is removed.
  Status<ImageWriteError> commit();

  const std::string& temporary_path() const;

 private:
  explicit ImageOutput(platform::Replacement replacement) : replacement_(std::move(replacement)) {}

  platform::Replacement replacement_;
};

}  // namespace zx::floppy
