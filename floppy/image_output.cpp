#include "floppy/image_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file.h"
#include "platform/names.h"
#include "platform/program.h"

namespace zx::floppy {

namespace {

Status<ImageWriteError> write_failure(int error) {
  // A file that may not grow (EFBIG: a size limit) has no room, as a full disk has none.
  if (error == ENOSPC || error == EDQUOT || error == EFBIG) return fail(ImageWriteError::disk_full);
  return fail(ImageWriteError::failed);
}

}  // namespace

Result<ImageOutput, ImageOpenError> ImageOutput::create(const std::string& named_target) {
  auto real = platform::replacement_target(named_target);
  if (!real) {
    return fail(real.error() == platform::ReplaceRefusal::not_regular ? ImageOpenError::not_regular
                                                                        : ImageOpenError::cannot_open);
  }
  const std::string& target = *real;
  const std::string directory = platform::split_path(target).directory;
  const std::string stem = directory + ".floskar-" + std::to_string(::getpid()) + "-";
  for (int attempt = 0;; ++attempt) {
    std::string temporary = stem + std::to_string(attempt) + ".tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      platform::remove_on_signal(temporary);
      return ImageOutput(fd, std::move(temporary), target);
    }
    if (errno != EEXIST || attempt >= 1000) return fail(ImageOpenError::cannot_open);
  }
}

ImageOutput::ImageOutput(ImageOutput&& other) noexcept
    : fd_(other.fd_), temporary_(std::move(other.temporary_)), target_(std::move(other.target_)), done_(other.done_) {
  other.fd_ = -1;
  other.done_ = true;
}

ImageOutput::~ImageOutput() { discard(); }

void ImageOutput::discard() {
  if (done_) return;
  done_ = true;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ::unlink(temporary_.c_str());
  platform::forget_on_signal(temporary_);
}

Status<ImageWriteError> ImageOutput::write(ByteSpan bytes) {
  if (done_) return fail(ImageWriteError::failed);
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t put = ::write(fd_, bytes.data() + written, bytes.size() - written);
    if (put < 0) {
      if (errno == EINTR) continue;
      return write_failure(errno);
    }
    if (put == 0) return fail(ImageWriteError::disk_full);
    written += static_cast<std::size_t>(put);
  }
  return {};
}

Status<ImageWriteError> ImageOutput::commit() {
  if (done_) return fail(ImageWriteError::failed);
  // Delayed write errors (a full disk on a network file system) show here at the latest.
  if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
    Status<ImageWriteError> failure = write_failure(errno);
    discard();
    return failure;
  }
  int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0 && errno != EINTR) {
    Status<ImageWriteError> failure = write_failure(errno);
    discard();
    return failure;
  }
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    discard();
    return fail(ImageWriteError::failed);
  }
  done_ = true;
  platform::forget_on_signal(temporary_);
  return {};
}

}  // namespace zx::floppy
