// A file sink that writes many views with few system calls.
//
// Large views are passed to the kernel as they are (one writev takes up to 1024 of
// them), so a converter's data goes from its input buffer to the file without another
// copy; small views (length words, block heads) are gathered into a staging area first.
// The byte order in the file is exactly the order of the write calls. The first failure
// is kept, and every later call does nothing.
#pragma once

#include <sys/uio.h>

#include <vector>

#include "platform/file.h"
#include "tape/sink.h"

namespace zx::tape {

class GatherWriter : public TapeSink {
 public:
  explicit GatherWriter(platform::File& file);
  GatherWriter(const GatherWriter&) = delete;
  GatherWriter& operator=(const GatherWriter&) = delete;
  ~GatherWriter() override;  // flushes; call flush() yourself to see the result

  // The bytes behind the view must stay valid until the next flush().
  void write(ByteSpan bytes) override;
  platform::IoStatus flush();
  bool failed() const { return !status_.ok(); }

  static constexpr std::size_t kMaxViews = 1024;       // IOV_MAX on Linux
  static constexpr std::size_t kStagingSize = 1 << 16;
  static constexpr std::size_t kCopyBelow = 512;       // views this small are copied

 private:
  void add_view(const Byte* data, std::size_t size);

  platform::File& file_;
  std::vector<iovec> views_;
  ByteVector staging_;
  std::size_t staged_ = 0;
  platform::IoStatus status_;
};

}  // namespace zx::tape
