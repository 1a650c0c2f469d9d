#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/memory.h"
#include "platform/names.h"

namespace zx::platform {

// For "a/b.txt" a missing b.txt gives kFileNotFound if a is a directory and kPathNotFound if it is
// not. A bare name has no directory part and gives kFileNotFound. Codes not listed, such as
// EEXIST, end as kAccessDenied.
int open_error_code(int sys_errno, const std::string& path) {
  switch (sys_errno) {
    case ENOENT: {
      // DOS tells a missing file from a missing directory on the way to it.
      std::string dir = split_path(path).directory;
      if (dir.empty() || is_directory(dir)) return kFileNotFound;
      return kPathNotFound;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    default:
      return kAccessDenied;
  }
}

// The source is left with -1, so its destructor does not close the descriptor that moved here.
File::File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far has no other owner and would leak if it were just overwritten.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

// The system calls take C strings, which end at the first zero byte: a name "a\0b" would silently
// reach the file "a".
bool is_unusable_name(std::string_view path) { return path.find('\0') != std::string_view::npos; }

IoResult<File> File::open_with(const std::string& path, int flags) {
  if (is_unusable_name(path)) return fail(IoError{kAccessDenied, EINVAL});
  // O_CLOEXEC keeps the descriptor from programs started later. The mode applies to newly created
  // files and is narrowed by the umask.
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return fail(IoError{open_error_code(errno, path), errno});
  // A file this open has just made is a new regular file: nothing to look at.
  if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) return File(fd);
  struct stat info {};
  // Opening a directory for reading succeeds on POSIX, so it has to be refused here.
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    return fail(IoError{kAccessDenied, EISDIR});
  }
  return File(fd);
}

IoResult<File> File::open_read(const std::string& path) { return open_with(path, O_RDONLY); }

IoResult<File> File::open_read_write(const std::string& path) { return open_with(path, O_RDWR); }

IoResult<File> File::open_write(const std::string& path) { return open_with(path, O_WRONLY); }

IoResult<File> File::create(const std::string& path) { return open_with(path, O_WRONLY | O_CREAT | O_TRUNC); }

IoResult<File> File::create_read_write(const std::string& path) {
  return open_with(path, O_RDWR | O_CREAT | O_TRUNC);
}

// With O_EXCL an existing file is left untouched and the call fails.
IoResult<File> File::create_new(const std::string& path) { return open_with(path, O_WRONLY | O_CREAT | O_EXCL); }

IoResult<File> File::create_new_read_write(const std::string& path) {
  return open_with(path, O_RDWR | O_CREAT | O_EXCL);
}

// Fills the span unless the input ends first. A pipe that delivers 3 bytes and then 5 still fills
// a span of 8 in one call. On an error the count read so far is not returned.
IoResult<std::size_t> File::read_some(MutableByteSpan bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t got = ::read(fd_, bytes.data() + done, bytes.size() - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(IoError{kReadPastEnd, errno});
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

IoStatus File::read_exact(MutableByteSpan bytes) {
  ZX_TRY_ASSIGN(got, read_some(bytes));
  // The system code 0 marks an early end, as opposed to a failed read. The bytes that did arrive
  // are in the span and the file position has moved past them.
  if (*got != bytes.size()) return fail(IoError{kReadPastEnd, 0});
  return {};
}

IoStatus File::write_all(ByteSpan bytes) { return write_all(bytes, ByteSpan{}); }

// Hands both spans to one writev and resumes after a partial write. With 4 and 6 bytes and 7
// written, the next round starts at byte 3 of the second span with 3 left.
IoStatus File::write_all(ByteSpan first, ByteSpan second) {
  std::size_t done = 0;
  const std::size_t total = first.size() + second.size();
  while (done < total) {
    iovec parts[2];
    int count = 0;
    if (done < first.size()) {
      // An iovec has no const form; writev does not change the bytes.
      parts[count++] = {const_cast<Byte*>(first.data() + done), first.size() - done};
      parts[count++] = {const_cast<Byte*>(second.data()), second.size()};
    } else {
      parts[count++] = {const_cast<Byte*>(second.data() + (done - first.size())), total - done};
    }
    ssize_t put = ::writev(fd_, parts, count);
    if (put < 0) {
      if (errno == EINTR) continue;
      return fail(IoError{kWriteFailed, errno});
    }
    // No progress without an error would repeat forever, so it is reported as a full disk.
    if (put == 0) return fail(IoError{kWriteFailed, ENOSPC});
    done += static_cast<std::size_t>(put);
  }
  return {};
}

IoResult<std::uint64_t> File::seek(std::int64_t offset, Whence whence) {
  int how = whence == Whence::start ? SEEK_SET : whence == Whence::current ? SEEK_CUR : SEEK_END;
  off_t at = ::lseek(fd_, static_cast<off_t>(offset), how);
  if (at < 0) return fail(IoError{kReadPastEnd, errno});
  return static_cast<std::uint64_t>(at);
}

IoResult<std::uint64_t> File::position() { return seek(0, Whence::current); }

// Asks the system without moving the file position.
IoResult<std::uint64_t> File::size() {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return fail(IoError{kReadPastEnd, errno});
  return static_cast<std::uint64_t>(info.st_size);
}

// Growing fills the new part with zeros, and the position stays where it was, even if that is now
// past the end.
IoStatus File::set_size(std::uint64_t size) {
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return fail(IoError{kWriteFailed, errno});
  return {};
}

IoStatus File::close() {
  if (fd_ < 0) return {};
  int result = ::close(fd_);
  // Cleared before the result is examined: even after a failed close the destructor must not close
  // this number again, as it may belong to another file by then. A second close() simply succeeds.
  fd_ = -1;
  if (result != 0 && errno != EINTR) return fail(IoError{kWriteFailed, errno});
  return {};
}

bool is_regular(const File& file) {
  struct stat info {};
  return file.is_open() && ::fstat(file.descriptor(), &info) == 0 && S_ISREG(info.st_mode);
}

IoResult<ByteVector> read_whole_file(const std::string& path) {
  ZX_TRY_ASSIGN(file, File::open_read(path));
  auto bytes = read_to_end(*file);
  if (!bytes) return fail(bytes.error().no_memory ? IoError{kReadPastEnd, ENOMEM} : bytes.error().io);
  return std::move(*bytes);
}

// Reads to the end within the memory budget. Without a usable size the blocks are 1, 1, 2 and 4
// MiB, each as large as what was read before, so long inputs need few rounds. The reservation
// covers the reading alone and is given back on each way out.
Result<ByteVector, StreamError> read_to_end(File& file) {
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  // A regular file's size is only a hint for the first block (one byte more, so that its
  // end is seen by the same read); the reading decides the length.
  std::size_t next_block = kBlock;
  if (auto size = file.size(); size && *size < memory_left()) {
    // For a file of 3 MiB the block is one byte larger, so the first read comes back short and
    // ends the loop.
    next_block = std::max(kBlock, static_cast<std::size_t>(*size) + 1);
  }
  ByteVector bytes;
  std::size_t reserved = 0;
  for (;;) {
    std::size_t block = std::min(next_block, memory_left());
    if (block == 0) {
      // The budget is spent: the input fits only when nothing more comes.
      Byte probe[1];
      // One byte decides it: nothing more means the input fitted exactly, while a byte means it is
      // too large and no_memory is reported.
      auto more = file.read_some(probe);
      release_memory(reserved);
      if (!more) return fail(StreamError{false, more.error()});
      if (*more != 0) return fail(StreamError{true, {}});
      break;
    }
    (void)reserve_memory(block);
    reserved += block;
    std::size_t at = bytes.size();
    bytes.resize(at + block);
    auto got = file.read_some(MutableByteSpan(bytes).subspan(at));
    if (!got) {
      release_memory(reserved);
      return fail(StreamError{false, got.error()});
    }
    bytes.resize(at + *got);
    // read_some() stops early just at the end of input, so a short block needs no further read.
    if (*got < block) {
      release_memory(reserved);
      break;
    }
    next_block = std::max(kBlock, bytes.size());
  }
  return bytes;
}

IoStatus write_whole_file(const std::string& path, ByteSpan bytes) {
  ZX_TRY_ASSIGN(file, File::create(path));
  ZX_TRY(file->write_all(bytes));
  // Closed here because the destructor would drop an error. The old contents are gone once the
  // file is created, so a failed write leaves a partial file.
  return file->close();
}

IoStatus remove_file(const std::string& path) {
  if (is_unusable_name(path)) return fail(IoError{kAccessDenied, EINVAL});
  if (::unlink(path.c_str()) != 0) return fail(IoError{open_error_code(errno, path), errno});
  return {};
}

IoStatus rename_file(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(IoError{kAccessDenied, errno});
  return {};
}

// lstat does not follow links, so a link whose target is missing still counts as existing. The two
// tests below use stat and judge the target.
bool exists(const std::string& path) {
  if (is_unusable_name(path)) return false;
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

bool is_regular_file(const std::string& path) {
  if (is_unusable_name(path)) return false;
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool is_directory(const std::string& path) {
  if (is_unusable_name(path)) return false;
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool same_file(const std::string& a, const std::string& b) {
  auto first = identity_of(a);
  auto second = identity_of(b);
  // Two paths that cannot be looked up are not the same file, although both identities are empty.
  return first && second && *first == *second;
}

namespace {
FileIdentity identity_from(const struct stat& info) {
  // Inode numbers repeat between devices, so the device is part of the identity.
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}
}  // namespace

std::optional<FileIdentity> identity_of(const std::string& path) {
  if (is_unusable_name(path)) return std::nullopt;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return identity_from(info);
}

// Looks at the open descriptor, so the answer still holds after the file was renamed or its path
// reused.
std::optional<FileIdentity> identity_of(const File& file) {
  struct stat info {};
  if (!file.is_open() || ::fstat(file.descriptor(), &info) != 0) return std::nullopt;
  return identity_from(info);
}

void SourceSet::add(const std::string& path) {
  // A path that cannot be looked up adds nothing.
  if (auto id = identity_of(path)) sources_.emplace(*id, path);
}

void SourceSet::add(const File& file, const std::string& path) {
  if (auto id = identity_of(file)) sources_.emplace(*id, path);
}

// Finds a source by identity, not by spelling: if the destination is a hard or symbolic link to an
// added file, the path given for that file is returned. A destination that does not exist yet
// cannot be a source.
std::optional<std::string> SourceSet::source_at(const std::string& destination) const {
  if (sources_.empty()) return std::nullopt;
  auto id = identity_of(destination);
  if (!id) return std::nullopt;
  auto found = sources_.find(*id);
  if (found == sources_.end()) return std::nullopt;
  return found->second;
}

BufferedWriter::BufferedWriter(File& file, std::size_t capacity) : file_(file), capacity_(capacity) {
  buffer_.reserve(capacity_);
}

// An error in this last flush is lost, so callers that need to know call flush() themselves first.
BufferedWriter::~BufferedWriter() { (void)flush(); }

void BufferedWriter::put(Byte byte) {
  if (!status_.ok()) return;
  buffer_.push_back(byte);
  if (buffer_.size() >= capacity_) (void)flush();
}

// With a capacity of 8 and 5 bytes held, 3 more fill the buffer and stay there. Another 4 would
// not fit, so the 5 are written first. A span of 8 or more then goes straight to the file, after
// the held bytes so that the order is kept.
void BufferedWriter::write(ByteSpan bytes) {
  if (!status_.ok()) return;
  if (buffer_.size() + bytes.size() > capacity_) {
    if (!flush().ok()) return;
    if (bytes.size() >= capacity_) {
      status_ = file_.write_all(bytes);
      return;
    }
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

IoStatus BufferedWriter::flush() {
  if (status_.ok() && !buffer_.empty()) status_ = file_.write_all(buffer_);
  // The buffer is emptied after a failure too: the bytes are not tried again, and the stored
  // status makes later writes do nothing.
  buffer_.clear();
  return status_;
}

// The capacity must be above 0, since an empty buffer would read 0 bytes and look like the end of
// input.
BufferedReader::BufferedReader(File& file, std::size_t capacity) : file_(file), buffer_(capacity) {}

// Replaces the whole buffer, so it is called once the held bytes are used up. After the end or an
// error it does not touch the file again.
bool BufferedReader::refill() {
  if (eof_ || error_) return false;
  auto got = file_.read_some(buffer_);
  if (!got) {
    error_ = got.error();
    return false;
  }
  begin_ = 0;
  end_ = *got;
  if (end_ == 0) eof_ = true;
  return end_ > 0;
}

// An empty result means either the end or an error; the stored error tells them apart.
std::optional<Byte> BufferedReader::get() {
  if (begin_ == end_ && !refill()) return std::nullopt;
  return buffer_[begin_++];
}

// Takes what is buffered before refilling: a request for 10 bytes with 4 held copies those 4 and
// then fetches more. A count below the request means the end or an error.
std::size_t BufferedReader::read(MutableByteSpan bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (begin_ == end_ && !refill()) break;
    std::size_t count = std::min(bytes.size() - done, end_ - begin_);
    std::memcpy(bytes.data() + done, buffer_.data() + begin_, count);
    begin_ += count;
    done += count;
  }
  return done;
}

ReadSome read_some_from(ByteSpan bytes) {
  auto position = std::make_shared<std::size_t>(0);
  return [bytes, position](MutableByteSpan out) -> IoResult<std::size_t> {
    const std::size_t count = std::min(out.size(), bytes.size() - *position);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(*position), count, out.begin());
    *position += count;
    return count;
  };
}

ReadSome read_some_from(File& file) {
  return [&file](MutableByteSpan out) { return file.read_some(out); };
}

ReadSome read_some_from(BufferedReader& reader) {
  return [&reader](MutableByteSpan out) -> IoResult<std::size_t> {
    const std::size_t count = reader.read(out);
    if (reader.error()) return fail(*reader.error());
    return count;
  };
}

}  // namespace zx::platform
