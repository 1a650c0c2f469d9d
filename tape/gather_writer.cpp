#include "tape/gather_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zx::tape {

GatherWriter::GatherWriter(platform::File& file) : file_(file), staging_(kStagingSize) {
  views_.reserve(kMaxViews);
}

GatherWriter::~GatherWriter() { (void)flush(); }

void GatherWriter::add_view(const Byte* data, std::size_t size) {
  if (!views_.empty()) {
    iovec& last = views_.back();
    // Consecutive bytes (staged ones, or neighbouring views of one buffer) become one view.
    if (static_cast<const Byte*>(last.iov_base) + last.iov_len == data) {
      last.iov_len += size;
      return;
    }
  }
  // iovec's base is not const, but writev only reads through it.
  views_.push_back(iovec{const_cast<Byte*>(data), size});
}

void GatherWriter::write(ByteSpan bytes) {
  if (!status_.ok() || bytes.empty()) return;
  bool copy = bytes.size() < kCopyBelow;
  // Room first: a flush empties both the view list and the staging area.
  if (views_.size() == kMaxViews || (copy && staged_ + bytes.size() > staging_.size())) {
    if (!flush().ok()) return;
  }
  const Byte* data = bytes.data();
  if (copy) {
    Byte* at = staging_.data() + staged_;
    std::memcpy(at, bytes.data(), bytes.size());
    staged_ += bytes.size();
    data = at;
  }
  add_view(data, bytes.size());
}

platform::IoStatus GatherWriter::flush() {
  std::size_t first = 0;
  while (status_.ok() && first < views_.size()) {
    ssize_t put = ::writev(file_.descriptor(), views_.data() + first, static_cast<int>(views_.size() - first));
    if (put < 0) {
      if (errno == EINTR) continue;
      status_ = fail(platform::IoError{platform::kWriteFailed, errno});
      break;
    }
    if (put == 0) {
      status_ = fail(platform::IoError{platform::kWriteFailed, ENOSPC});
      break;
    }
    // Drop the views that went out whole and move into a partly written one.
    auto left = static_cast<std::size_t>(put);
    while (first < views_.size() && left >= views_[first].iov_len) left -= views_[first++].iov_len;
    if (left > 0) {
      views_[first].iov_base = static_cast<Byte*>(views_[first].iov_base) + left;
      views_[first].iov_len -= left;
    }
  }
  views_.clear();
  staged_ = 0;
  return status_;
}

}  // namespace zx::tape
