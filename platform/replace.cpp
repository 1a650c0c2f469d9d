#include "platform/replace.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/names.h"
#include "platform/program.h"

namespace zx::platform {

namespace {

struct Resolved {
  std::string real;
  bool exists = false;
  struct stat info {};
};

// Follows links to the real file, which need not exist yet.
Result<Resolved, ReplaceError> resolve(const std::string& path) {
  if (is_unusable_name(path)) return fail(ReplaceError{ReplaceProblem::cannot_write, EINVAL});
  Resolved r;
  r.real = path;
  for (int links = 0;; ++links) {
    if (::lstat(r.real.c_str(), &r.info) != 0) {
      if (errno == ENOENT) return r;  // nothing there yet: the new file is made here
      return fail(ReplaceError{ReplaceProblem::cannot_write, errno});
    }
    if (S_ISREG(r.info.st_mode)) {
      r.exists = true;
      return r;
    }
    if (S_ISDIR(r.info.st_mode)) return fail(ReplaceError{ReplaceProblem::directory, EISDIR});
    if (!S_ISLNK(r.info.st_mode)) return fail(ReplaceError{ReplaceProblem::not_regular, 0});
    if (links >= 40) return fail(ReplaceError{ReplaceProblem::cannot_write, ELOOP});
    std::string link(static_cast<std::size_t>(r.info.st_size > 0 ? r.info.st_size : PATH_MAX) + 1, '\0');
    ssize_t length = ::readlink(r.real.c_str(), link.data(), link.size());
    if (length < 0) return fail(ReplaceError{ReplaceProblem::cannot_write, errno});
    if (static_cast<std::size_t>(length) >= link.size()) return fail(ReplaceError{ReplaceProblem::cannot_write, ENAMETOOLONG});
    link.resize(static_cast<std::size_t>(length));
    // A relative link is relative to the directory that holds it.
    r.real = (link.starts_with('/') ? std::string() : split_path(r.real).directory) + link;
  }
}

ReplaceError write_error(int error) {
  // A file that may not grow (EFBIG: a size limit) has no room, as a full disk has none.
  bool full = error == ENOSPC || error == EDQUOT || error == EFBIG;
  return ReplaceError{full ? ReplaceProblem::disk_full : ReplaceProblem::write_failed, error};
}

std::atomic<unsigned long> temporary_counter{0};

}  // namespace

std::string describe(const ReplaceError& error) {
  std::string text;
  switch (error.problem) {
    case ReplaceProblem::directory: text = "is a directory; not replaced"; break;
    case ReplaceProblem::not_regular: text = "exists and is not a regular file; not replaced"; break;
    case ReplaceProblem::cannot_write: text = "cannot be written"; break;
    case ReplaceProblem::exists: text = "exists"; break;
    case ReplaceProblem::refused: text = "is one of the inputs; not replaced"; break;
    case ReplaceProblem::cannot_create: text = "cannot create a file beside it"; break;
    case ReplaceProblem::write_failed: text = "cannot write"; break;
    case ReplaceProblem::disk_full: text = "cannot write"; break;
    case ReplaceProblem::cannot_rename: text = "cannot rename the finished file into place"; break;
  }
  bool with_reason = error.sys_errno != 0 && error.problem != ReplaceProblem::directory &&
                     error.problem != ReplaceProblem::exists && error.problem != ReplaceProblem::refused;
  if (with_reason) text += std::string(": ") + std::strerror(error.sys_errno);
  return text;
}

Result<std::string, ReplaceRefusal> replacement_target(const std::string& path) {
  auto resolved = resolve(path);
  if (!resolved) {
    switch (resolved.error().problem) {
      case ReplaceProblem::directory: return fail(ReplaceRefusal::directory);
      case ReplaceProblem::not_regular: return fail(ReplaceRefusal::not_regular);
      default: return fail(ReplaceRefusal::cannot_write);
    }
  }
  if (resolved->exists && ::access(resolved->real.c_str(), W_OK) != 0) return fail(ReplaceRefusal::cannot_write);
  return std::move(resolved->real);
}

Result<Replacement, ReplaceError> Replacement::begin(const std::string& target, const ReplaceOptions& options) {
  auto resolved = resolve(target);
  if (!resolved) return fail(resolved.error());
  const std::string& real = resolved->real;
  bool keep_mode = false;
  if (resolved->exists) {
    const struct stat& st = resolved->info;
    if (options.refuse && options.refuse(FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                                                      static_cast<std::uint64_t>(st.st_ino)}))
      return fail(ReplaceError{ReplaceProblem::refused, 0});
    if (!options.replace_existing) return fail(ReplaceError{ReplaceProblem::exists, EEXIST});
    if (::access(real.c_str(), W_OK) != 0) return fail(ReplaceError{ReplaceProblem::cannot_write, errno});
    keep_mode = true;  // a replaced file keeps its mode, as it would when written in place
  }
  const std::string stem = split_path(real).directory + "." + options.tag + "-" + std::to_string(::getpid()) + "-";
  for (int attempt = 0;; ++attempt) {
    std::string temporary = stem + std::to_string(temporary_counter.fetch_add(1)) + ".tmp";
    // 0666: the umask takes off what a new file should not have.
    // Created and registered for removal as one step: a signal that ends the run finds
    // every temporary file of every thread, and none is made after it.
    int fd = create_removed_on_signal(temporary, [&] {
      return ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    });
    if (fd >= 0) {
      Replacement replacement(fd, std::move(temporary), real, options.replace_existing, options.sync);
      if (keep_mode && ::fchmod(fd, resolved->info.st_mode & 07777) != 0) {
        int error = errno;
        replacement.discard();
        return fail(ReplaceError{ReplaceProblem::cannot_create, error});
      }
      return replacement;
    }
    if (errno != EEXIST || attempt >= 1000) return fail(ReplaceError{ReplaceProblem::cannot_create, errno});
  }
}

Replacement::Replacement(Replacement&& other) noexcept
    : fd_(other.fd_), temporary_(std::move(other.temporary_)), target_(std::move(other.target_)),
      replace_(other.replace_), sync_(other.sync_), done_(other.done_) {
  other.fd_ = -1;
  other.done_ = true;
}

Replacement::~Replacement() { discard(); }

void Replacement::discard() {
  if (done_) return;
  done_ = true;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ::unlink(temporary_.c_str());
  forget_on_signal(temporary_);
}

Status<ReplaceError> Replacement::write(ByteSpan bytes) { return write(std::vector<ByteSpan>{bytes}); }

Status<ReplaceError> Replacement::write(const std::vector<ByteSpan>& pieces) {
  if (done_) return fail(ReplaceError{ReplaceProblem::write_failed, EBADF});
  std::vector<iovec> vec;
  vec.reserve(pieces.size());
  for (ByteSpan p : pieces)
    if (!p.empty()) vec.push_back({const_cast<Byte*>(p.data()), p.size()});
  std::size_t first = 0;
  while (first < vec.size()) {
    int count = static_cast<int>(std::min<std::size_t>(vec.size() - first, IOV_MAX));
    ssize_t n = ::writev(fd_, vec.data() + first, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(write_error(errno));
    }
    if (n == 0) return fail(write_error(ENOSPC));
    // A short write goes on where it stopped.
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
  return {};
}

Status<ReplaceError> Replacement::commit() {
  if (done_) return fail(ReplaceError{ReplaceProblem::write_failed, EBADF});
  if (sync_ && ::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
    ReplaceError failure = write_error(errno);
    discard();
    return fail(failure);
  }
  int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0 && errno != EINTR) {
    ReplaceError failure = write_error(errno);
    discard();
    return fail(failure);
  }
  int renamed = replace_ ? ::rename(temporary_.c_str(), target_.c_str())
                         : ::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE);
  if (renamed != 0) {
    int error = errno;
    discard();
    if (error == EEXIST) return fail(ReplaceError{ReplaceProblem::exists, error});
    return fail(ReplaceError{ReplaceProblem::cannot_rename, error});
  }
  done_ = true;
  forget_on_signal(temporary_);
  return {};
}

Status<ReplaceError> replace_file(const std::string& target, const std::vector<ByteSpan>& pieces,
                                  const ReplaceOptions& options) {
  auto replacement = Replacement::begin(target, options);
  if (!replacement) return fail(replacement.error());
  ZX_TRY(replacement->write(pieces));
  return replacement->commit();
}

}  // namespace zx::platform
