#include "zxferry/input.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "platform/file.h"
#include "platform/io_error.h"

namespace zx::ferry {

namespace {

std::string limit_text(std::uint64_t limit) {
  return "cannot read: more than " + std::to_string(limit) + " bytes, the largest input read";
}

// Memory for length bytes to be read into, on huge pages where the system gives them
// (aligned to 2 MiB and advised so) and populated ahead, or nothing. Reading 64 MiB into
// 4 KiB pages took several times as long as the reading itself, in zeroing and mapping
// the pages one by one; on huge pages it costs little more than the copy.
Byte* block_of(std::size_t length) {
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  const std::size_t mapped = length + kHugePage;
  void* start = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (start == MAP_FAILED) return nullptr;
  // The pages before the first 2 MiB boundary and after the block go back at once.
  const auto first = reinterpret_cast<std::uintptr_t>(start);
  const std::uintptr_t aligned = (first + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const std::uintptr_t end = (aligned + length + page - 1) & ~(page - 1);
  if (aligned > first) ::munmap(start, aligned - first);
  if (first + mapped > end) ::munmap(reinterpret_cast<void*>(end), first + mapped - end);
  Byte* block = reinterpret_cast<Byte*>(aligned);
  // Both are advice: without huge pages, or before Linux 5.14 (no populating ahead), the
  // block is still good, only slower to fill.
  (void)::madvise(block, length, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
  (void)::madvise(block, length, MADV_POPULATE_WRITE);
#endif
  return block;
}

}  // namespace

InputFile::InputFile(InputFile&& other) noexcept
    : block_(std::exchange(other.block_, nullptr)), block_size_(std::exchange(other.block_size_, 0)),
      block_length_(std::exchange(other.block_length_, 0)), owned_(std::move(other.owned_)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (block_ != nullptr) ::munmap(block_, block_length_);
    block_ = std::exchange(other.block_, nullptr);
    block_size_ = std::exchange(other.block_size_, 0);
    block_length_ = std::exchange(other.block_length_, 0);
    owned_ = std::move(other.owned_);
  }
  return *this;
}

InputFile::~InputFile() {
  if (block_ != nullptr) ::munmap(block_, block_length_);
}

Result<InputFile, std::string> InputFile::open(const std::string& path) {
  return open(path, platform::kLargestInput);
}

// Read, never mapped: a file cut short by another process while it is read gives fewer
// bytes (or a read error), where a mapped one would end the run with SIGBUS. The bytes
// are the input's own, not charged to the memory budget (that is for what the formats
// unpack).
Result<InputFile, std::string> InputFile::open(const std::string& path, std::uint64_t limit) {
  if (path != "-" && platform::is_directory(path)) return fail(std::string("is a directory"));
  int fd = path == "-" ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(std::string(std::strerror(errno)));
  struct Closer {
    int fd;
    ~Closer() {
      if (fd != STDIN_FILENO) ::close(fd);
    }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail("cannot read: " + std::string(std::strerror(errno)));
  // A regular file's size only sizes the first read (one byte more, so that its end is
  // seen by the same read); a pipe or a device has no size to ask for. Never more is
  // read than one byte past the limit: that byte shows the input is longer.
  const std::uint64_t most = limit == UINT64_MAX ? limit : limit + 1;
  if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > limit) return fail(limit_text(limit));
  std::size_t chunk = S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) + 1 : std::size_t{1} << 16;
  InputFile file;
  constexpr std::size_t kBlockFrom = std::size_t{1} << 20;
  if (S_ISREG(st.st_mode) && chunk > kBlockFrom) {
    if (Byte* block = block_of(chunk)) {
      file.block_ = block;
      file.block_length_ = chunk;
      while (file.block_size_ < chunk) {
        ssize_t n = ::read(fd, file.block_ + file.block_size_, chunk - file.block_size_);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail("cannot read: " + std::string(std::strerror(errno)));
        if (n == 0) return file;  // the end, at the size asked or before (cut short)
        file.block_size_ += static_cast<std::size_t>(n);
      }
      // The file grew while it was read: the rest as from a stream, after these bytes.
      file.owned_.assign(file.block_, file.block_ + file.block_size_);
      ::munmap(file.block_, file.block_length_);
      file.block_ = nullptr;
      file.block_size_ = file.block_length_ = 0;
    }
  }
  try {
    for (;;) {
      const std::size_t old = file.owned_.size();
      chunk = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, most - old));
      if (chunk == 0) return fail(limit_text(limit));
      file.owned_.resize(old + chunk);
      ssize_t n = ::read(fd, file.owned_.data() + old, chunk);
      if (n < 0) {
        file.owned_.resize(old);
        if (errno == EINTR) continue;
        return fail("cannot read: " + std::string(std::strerror(errno)));
      }
      file.owned_.resize(old + static_cast<std::size_t>(n));
      if (n == 0) break;
      if (chunk < (std::size_t{1} << 24)) chunk *= 2;
    }
  } catch (const std::bad_alloc&) {
    return fail(std::string("cannot read: not enough memory to read it whole"));
  }
  if (file.owned_.size() > limit) return fail(limit_text(limit));
  return file;
}

}  // namespace zx::ferry
