#include "zxferry/input.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace zx::ferry {

namespace {

std::string error_text(int err) { return std::strerror(err); }

}  // namespace

InputFile::InputFile(InputFile&& other) noexcept
    : map_(std::exchange(other.map_, nullptr)), map_size_(std::exchange(other.map_size_, 0)),
      owned_(std::move(other.owned_)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (map_ != nullptr) ::munmap(map_, map_size_);
    map_ = std::exchange(other.map_, nullptr);
    map_size_ = std::exchange(other.map_size_, 0);
    owned_ = std::move(other.owned_);
  }
  return *this;
}

InputFile::~InputFile() {
  if (map_ != nullptr) ::munmap(map_, map_size_);
}

Result<InputFile, std::string> InputFile::open(const std::string& path) {
  int fd = path == "-" ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(error_text(errno));
  auto done = [&] {
    if (fd != STDIN_FILENO) ::close(fd);
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    done();
    return fail("cannot read: " + error_text(err));
  }
  if (S_ISDIR(st.st_mode)) {
    done();
    return fail(std::string("is a directory"));
  }
  InputFile file;
  // Large files are mapped; small ones cost less read whole.
  constexpr off_t kMapFrom = off_t{1} << 20;
  if (S_ISREG(st.st_mode) && st.st_size >= kMapFrom) {
    void* map = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (map != MAP_FAILED) {
      file.map_ = map;
      file.map_size_ = static_cast<std::size_t>(st.st_size);
      done();
      return file;
    }
  }
  // Read to the end: a pipe or a device has no size to ask for; a regular file's size
  // only sizes the first read.
  std::size_t chunk = S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) + 1 : std::size_t{1} << 16;
  for (;;) {
    std::size_t old = file.owned_.size();
    file.owned_.resize(old + chunk);
    ssize_t n = ::read(fd, file.owned_.data() + old, chunk);
    if (n < 0) {
      file.owned_.resize(old);
      if (errno == EINTR) continue;
      int err = errno;
      done();
      return fail("cannot read: " + error_text(err));
    }
    file.owned_.resize(old + static_cast<std::size_t>(n));
    if (n == 0) break;
    if (chunk < (std::size_t{1} << 24)) chunk *= 2;
  }
  done();
  return file;
}

}  // namespace zx::ferry
