#include "zxferry/output.h"

#include "platform/program.h"
#include "platform/replace.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

namespace zx::ferry {

namespace {

std::string error_text(int err) { return std::strerror(err); }

bool write_all(int fd, ByteSpan bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool file_identity(const std::string& path, FileIdentity& identity) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  identity = {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
  return true;
}

Status<std::string> write_output(const std::string& path, ByteSpan bytes, const OutputOptions& options) {
  return write_output(path, std::vector<ByteSpan>{bytes}, options);
}

Status<std::string> write_output(const std::string& path, const std::vector<ByteSpan>& pieces,
                                 const OutputOptions& options) {
  if (path == "-") {
    for (ByteSpan piece : pieces) {
      if (!write_all(STDOUT_FILENO, piece)) {
        platform::note_standard_output_error(errno);
        return {};
      }
    }
    return {};
  }
  platform::ReplaceOptions replace;
  replace.replace_existing = options.force;
  replace.tag = "zxferry";
  if (options.sources != nullptr) {
    const Identities* sources = options.sources;
    replace.refuse = [sources](const platform::FileIdentity& id) {
      return sources->count(FileIdentity{id.device, id.inode}) != 0;
    };
  }
  auto written = platform::replace_file(path, pieces, replace);
  if (!written) {
    switch (written.error().problem) {
      case platform::ReplaceProblem::exists: return fail(std::string("exists; give --force to replace it"));
      case platform::ReplaceProblem::directory:
      case platform::ReplaceProblem::not_regular:
        return fail(std::string("exists and is not a regular file; not replaced"));
      default: return fail(platform::describe(written.error()));
    }
  }
  return {};
}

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

Result<std::string, std::string> write_new_file_in(int dir_fd, const std::string& name, ByteSpan bytes) {
  // A signal must not leave the temporary file behind: the handler removes it by its full
  // path, which the directory's handle gives. It is named for removal before it is
  // created, so that no moment is left in which it exists unnamed.
  std::string directory;
  {
    std::string link = "/proc/self/fd/" + std::to_string(dir_fd);
    std::array<char, PATH_MAX> where{};
    ssize_t length = ::readlink(link.c_str(), where.data(), where.size() - 1);
    if (length > 0 && where[0] == '/') directory.assign(where.data(), static_cast<std::size_t>(length));
  }
  std::string full_temp;
  struct Forget {
    std::string& path;
    ~Forget() {
      if (!path.empty()) platform::forget_on_signal(path);
    }
  } forget{full_temp};
  char temp[64];
  int fd = -1;
  for (int attempt = 0; attempt < 1000 && fd < 0; ++attempt) {
    std::snprintf(temp, sizeof temp, ".zxferry-%d-%d.tmp", static_cast<int>(::getpid()), attempt);
    if (!directory.empty()) {
      full_temp = directory + "/" + temp;
      platform::remove_on_signal(full_temp);
    }
    fd = ::openat(dir_fd, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && !full_temp.empty()) {
      platform::forget_on_signal(full_temp);
      full_temp.clear();
    }
    if (fd < 0 && errno != EEXIST) return fail("cannot create a file: " + error_text(errno));
  }
  if (fd < 0) return fail(std::string("cannot find a free temporary name"));
  bool ok = write_all(fd, bytes);
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlinkat(dir_fd, temp, 0);
    return fail("cannot write: " + error_text(err));
  }
  std::size_t dot = name.find_last_of('.');
  std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
  for (int n = 0; n < 100000; ++n) {
    std::string candidate = n == 0 ? name : stem + "-" + std::to_string(n) + ext;
    if (::renameat2(dir_fd, temp, dir_fd, candidate.c_str(), RENAME_NOREPLACE) == 0) return candidate;
    if (errno != EEXIST) {
      err = errno;
      ::unlinkat(dir_fd, temp, 0);
      return fail("cannot rename the finished file into place: " + error_text(err));
    }
  }
  ::unlinkat(dir_fd, temp, 0);
  return fail(std::string("no free name"));
}

}  // namespace zx::ferry
