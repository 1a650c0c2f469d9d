// Where the converters put their output. A converter hands over views of its input
// buffer and of constants, in output order; a sink may keep such a view until it is
// flushed, so the bytes behind every view must outlive the sink's next flush.
#pragma once

#include "common/bytes.h"

namespace zx::tape {

class TapeSink {
 public:
  virtual ~TapeSink() = default;
  virtual void write(ByteSpan bytes) = 0;
};

// Collects the output in memory (tests, fuzzers).
class VectorSink : public TapeSink {
 public:
  void write(ByteSpan bytes) override { append_bytes(bytes_, bytes); }
  const ByteVector& bytes() const { return bytes_; }

 private:
  ByteVector bytes_;
};

// Counts the output and keeps nothing (benchmarks).
class CountingSink : public TapeSink {
 public:
  void write(ByteSpan bytes) override {
    size_ += bytes.size();
    ++writes_;
  }
  std::size_t size() const { return size_; }
  std::size_t writes() const { return writes_; }

 private:
  std::size_t size_ = 0;
  std::size_t writes_ = 0;
};

}  // namespace zx::tape
