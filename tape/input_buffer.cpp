#include "tape/input_buffer.h"

#include <sys/mman.h>

#include <cstdlib>

#include "platform/memory.h"

namespace zx::tape {

namespace {

// Large buffers are aligned to 2 MiB and offered to the kernel for huge pages: filling
// 64 MiB of fresh 4 KiB pages costs more page faults than the read's own copy.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

Byte* allocate(std::size_t size) {
  if (size < kHugePage) return static_cast<Byte*>(std::malloc(size == 0 ? 1 : size));
  std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
  void* bytes = std::aligned_alloc(kHugePage, rounded);
  if (bytes != nullptr) (void)::madvise(bytes, rounded, MADV_HUGEPAGE);  // only advice: may be refused
  return static_cast<Byte*>(bytes);
}

}  // namespace

void InputBuffer::Release::operator()(Byte* bytes) const { std::free(bytes); }

InputBuffer::InputBuffer(InputBuffer&& other) noexcept
    : bytes_(std::move(other.bytes_)), streamed_(std::move(other.streamed_)), size_(other.size_) {
  other.size_ = 0;
}

InputBuffer::~InputBuffer() {
  if (bytes_ || !streamed_.empty()) platform::release_memory(size_);
}

namespace {

Result<InputBuffer, LoadError> load_stream(platform::File& file) {
  auto streamed = platform::read_to_end(file);
  if (!streamed) return fail(streamed.error().no_memory ? LoadError::not_enough_memory : LoadError::read_failed);
  if (!platform::reserve_memory(streamed->size())) return fail(LoadError::not_enough_memory);
  return InputBuffer(std::move(*streamed));
}

}  // namespace

Result<InputBuffer, LoadError> load_input(platform::File& file) {
  if (!platform::is_regular(file)) return load_stream(file);
  auto size = file.size();
  if (!size) return fail(LoadError::read_failed);
  auto count = static_cast<std::size_t>(*size);
  if (!platform::reserve_memory(count)) return fail(LoadError::not_enough_memory);
  // Not zero-filled: the read overwrites every byte.
  InputBuffer::Storage bytes(allocate(count));
  if (!bytes) {
    platform::release_memory(count);
    return fail(LoadError::not_enough_memory);
  }
  Byte* data = bytes.get();
  InputBuffer buffer(std::move(bytes), count);  // owns the budget share from here on
  if (!file.read_exact(MutableByteSpan(data, count))) return fail(LoadError::read_failed);
  return buffer;
}

}  // namespace zx::tape
