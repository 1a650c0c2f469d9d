#include "zxferry/output.h"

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

// Temporary files in progress, for the signal handler: fixed slots, no allocation.
constexpr std::size_t kSlots = 64;
struct Slot {
  std::atomic<bool> used{false};
  char path[PATH_MAX] = {};
};
std::array<Slot, kSlots> g_slots;

int claim_slot(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (std::size_t i = 0; i < kSlots; ++i) {
    bool expected = false;
    if (!g_slots[i].used.load() && g_slots[i].path[0] == 0) {
      std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
      if (g_slots[i].used.compare_exchange_strong(expected, true)) return static_cast<int>(i);
      g_slots[i].path[0] = 0;
    }
  }
  return -1;
}

void release_slot(int slot) {
  if (slot < 0) return;
  g_slots[static_cast<std::size_t>(slot)].used.store(false);
  g_slots[static_cast<std::size_t>(slot)].path[0] = 0;
}

extern "C" void remove_temporaries(int signal_number) {
  for (Slot& slot : g_slots)
    if (slot.used.load()) unlink(slot.path);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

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

// Writes every piece in order, up to IOV_MAX of them per call; a short write goes on
// where it stopped.
bool write_pieces(int fd, const std::vector<ByteSpan>& pieces) {
  std::vector<iovec> vec;
  vec.reserve(pieces.size());
  for (ByteSpan p : pieces)
    if (!p.empty()) vec.push_back({const_cast<Byte*>(p.data()), p.size()});
  std::size_t first = 0;
  while (first < vec.size()) {
    int count = static_cast<int>(std::min<std::size_t>(vec.size() - first, IOV_MAX));
    ssize_t n = ::writev(fd, vec.data() + first, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    auto left = static_cast<std::size_t>(n);
    while (first < vec.size() && left >= vec[first].iov_len) {
      left -= vec[first].iov_len;
      ++first;
    }
    if (left > 0) {
      vec[first].iov_base = static_cast<Byte*>(vec[first].iov_base) + left;
      vec[first].iov_len -= left;
    }
  }
  return true;
}

mode_t g_umask_mode = [] {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}();
std::atomic<unsigned> g_temp_counter{0};
const std::string g_pid = std::to_string(::getpid());

// Follows symbolic links to the name of the real file (which need not exist yet); st
// gets the real file's status and exists says whether there is one.
Result<std::string, std::string> resolve_links(std::string path, struct stat& st, bool& exists) {
  for (int depth = 0; depth < 40; ++depth) {
    exists = ::lstat(path.c_str(), &st) == 0;
    if (!exists || !S_ISLNK(st.st_mode)) return path;
    std::array<char, PATH_MAX> target{};
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size() - 1);
    if (n < 0) return fail("cannot read the link: " + error_text(errno));
    std::string next(target.data(), static_cast<std::size_t>(n));
    if (next.empty() || next[0] != '/') {
      std::size_t slash = path.find_last_of('/');
      if (slash != std::string::npos) next = path.substr(0, slash + 1) + next;
    }
    path = next;
  }
  return fail(std::string("too many levels of symbolic links"));
}

std::string directory_of(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t new_file_mode() { return g_umask_mode; }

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
    if (!write_pieces(STDOUT_FILENO, pieces)) return fail("cannot write to standard output: " + error_text(errno));
    return {};
  }
  struct stat st {};
  bool exists = false;
  auto resolved = resolve_links(path, st, exists);
  if (!resolved) return fail(resolved.error());
  const std::string& real = *resolved;
  bool keep_mode = false;
  if (exists) {
    if (!S_ISREG(st.st_mode)) return fail(std::string("exists and is not a regular file; not replaced"));
    FileIdentity id{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
    if (options.sources != nullptr && options.sources->count(id) != 0)
      return fail(std::string("is one of the inputs; not replaced"));
    if (!options.force) return fail(std::string("exists; give --force to replace it"));
    keep_mode = true;  // a replaced file keeps its mode, as cp keeps it
  }
  // The temporary name: hidden, beside the target, unique to this process and call.
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = directory_of(real) + "/." + base_of(real) + ".zxferry-" + g_pid + "-" +
           std::to_string(g_temp_counter.fetch_add(1));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno != EEXIST) return fail("cannot create a file beside it: " + error_text(errno));
  }
  if (fd < 0) return fail(std::string("cannot find a free temporary name beside it"));
  int slot = claim_slot(temp);
  auto abandon = [&](const std::string& why) {
    ::close(fd);
    ::unlink(temp.c_str());
    release_slot(slot);
    return fail(why);
  };
  if (!write_pieces(fd, pieces)) return abandon("cannot write: " + error_text(errno));
  if (keep_mode && ::fchmod(fd, st.st_mode & 07777) != 0) return abandon("cannot set its mode: " + error_text(errno));
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    release_slot(slot);
    return fail("cannot write: " + error_text(err));
  }
  int renamed = options.force ? ::rename(temp.c_str(), real.c_str())
                              : ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, real.c_str(), RENAME_NOREPLACE);
  if (renamed != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    release_slot(slot);
    if (err == EEXIST) return fail(std::string("exists; give --force to replace it"));
    return fail("cannot rename the finished file into place: " + error_text(err));
  }
  release_slot(slot);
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
  char temp[64];
  int fd = -1;
  for (int attempt = 0; attempt < 1000 && fd < 0; ++attempt) {
    std::snprintf(temp, sizeof temp, ".zxferry-%d-%d.tmp", static_cast<int>(::getpid()), attempt);
    fd = ::openat(dir_fd, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, new_file_mode());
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

void install_cleanup_handlers() {
  for (int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, remove_temporaries);
  ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace zx::ferry
