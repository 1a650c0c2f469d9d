#include "floppy/image_output.h"

namespace zx::floppy {

namespace {

Status<ImageWriteError> write_failure(const platform::ReplaceError& error) {
  return fail(error.problem == platform::ReplaceProblem::disk_full ? ImageWriteError::disk_full
                                                                    : ImageWriteError::failed);
}

}  // namespace

Result<ImageOutput, ImageOpenError> ImageOutput::create(const std::string& named_target) {
  platform::ReplaceOptions options;
  options.tag = "floskar";
  // An image is checked on its disk before the old file goes: a full network disk
  // reports its delayed write errors at the latest here.
  options.sync = true;
  auto replacement = platform::Replacement::begin(named_target, options);
  if (!replacement) {
    return fail(replacement.error().problem == platform::ReplaceProblem::not_regular ? ImageOpenError::not_regular
                                                                                    : ImageOpenError::cannot_open);
  }
  return ImageOutput(std::move(*replacement));
}

ImageOutput::ImageOutput(ImageOutput&& other) noexcept : replacement_(std::move(other.replacement_)) {}

ImageOutput::~ImageOutput() = default;

Status<ImageWriteError> ImageOutput::write(ByteSpan bytes) {
  auto written = replacement_.write(bytes);
  if (!written) return write_failure(written.error());
  return {};
}

Status<ImageWriteError> ImageOutput::commit() {
  auto committed = replacement_.commit();
  if (!committed) return write_failure(committed.error());
  return {};
}

const std::string& ImageOutput::temporary_path() const { return replacement_.temporary_path(); }

}  // namespace zx::floppy
