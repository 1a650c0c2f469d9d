// Files as the programs use them: open, create, read, write, seek, size, set size,
// delete. Every operation reports failure as an IoError that carries the DOS-style
// error number the programs print (see io_error.h), so each program maps a failure
// to its own message in one place.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/bytes.h"
#include "common/result.h"

namespace zx::platform {

// The numbers of the I/O error report.
enum IoCode : int {
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kReadPastEnd = 100,
  kWriteFailed = 101,
  kInvalidNumber = 106,
};

struct IoError {
  int code = 0;         // one of IoCode
  int sys_errno = 0;    // the errno behind it, 0 when there was none (a short read)
};

template <class T>
using IoResult = Result<T, IoError>;
using IoStatus = Status<IoError>;

enum class Whence { start, current, end };

// An open file descriptor, closed when the object goes.
class File {
 public:
  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Opens an existing regular file for reading only. A directory is refused (access denied).
  static IoResult<File> open_read(const std::string& path);
  // Opens an existing regular file for reading and writing.
  static IoResult<File> open_read_write(const std::string& path);
  // Opens an existing file for writing only, keeping its bytes (a file rewritten in place).
  static IoResult<File> open_write(const std::string& path);
  // Creates a file, or empties an existing one, for writing only, mode 0666 less the umask,
  // as cp opens its output: a FIFO or a write-only file works as for every Linux tool.
  static IoResult<File> create(const std::string& path);
  // As create, for reading and writing: only for outputs the program reads back (images
  // that grow while files are added to them).
  static IoResult<File> create_read_write(const std::string& path);
  // Creates a file that must not exist yet (no name of any kind, a dangling link included).
  static IoResult<File> create_new(const std::string& path);
  static IoResult<File> create_new_read_write(const std::string& path);

  bool is_open() const { return fd_ >= 0; }
  int descriptor() const { return fd_; }

  // Reads up to bytes.size() bytes, fewer only at the end of the file; returns the count.
  IoResult<std::size_t> read_some(MutableByteSpan bytes);
  // Reads exactly bytes.size() bytes; a short read is kReadPastEnd.
  IoStatus read_exact(MutableByteSpan bytes);
  // Writes every byte; anything less (disk full, I/O error) is kWriteFailed.
  IoStatus write_all(ByteSpan bytes);
  // Writes first, then second, with as few system calls as the kernel allows.
  IoStatus write_all(ByteSpan first, ByteSpan second);
  IoResult<std::uint64_t> seek(std::int64_t offset, Whence whence = Whence::start);
  IoResult<std::uint64_t> position();
  IoResult<std::uint64_t> size();
  // Sets the file's size: cuts it, or extends it with zero bytes.
  IoStatus set_size(std::uint64_t size);
  // Closes the descriptor; a failing close (delayed write error) is kWriteFailed.
  IoStatus close();

 private:
  explicit File(int fd) : fd_(fd) {}
  static IoResult<File> open_with(const std::string& path, int flags);
  int fd_ = -1;
};

// True for a regular file; false for a pipe, a device, a socket.
bool is_regular(const File& file);

// Reads a whole file into memory, by reading to its end: pipes and devices too.
IoResult<ByteVector> read_whole_file(const std::string& path);

// Why an input could not be read to its end.
struct StreamError {
  bool no_memory = false;  // more bytes than the memory budget leaves
  IoError io{};            // the failed read otherwise
};
// Reads from the file's current position to its end, in large blocks, never holding more
// than the memory budget allows. An input's length is never asked of the file: a pipe,
// a device or /dev/stdin has none to give. The bytes are not charged to the budget
// when they are returned; a caller that keeps them reserves them itself.
Result<ByteVector, StreamError> read_to_end(File& file);
// Creates (or empties) a file and writes the bytes into it.
IoStatus write_whole_file(const std::string& path, ByteSpan bytes);
// Deletes a file.
IoStatus remove_file(const std::string& path);
// Renames a file over another one in the same file system.
IoStatus rename_file(const std::string& from, const std::string& to);

bool exists(const std::string& path);            // anything of that name
bool is_regular_file(const std::string& path);
bool is_directory(const std::string& path);

// True when both names lead to the same existing file (same device and inode).
// A program that would create or empty an output that is one of its inputs refuses first.
bool same_file(const std::string& a, const std::string& b);

// Which file a name leads to (links followed): its device and inode.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
std::optional<FileIdentity> identity_of(const std::string& path);
std::optional<FileIdentity> identity_of(const File& file);

// The sources of a run, by identity: each destination is looked up once, with one stat,
// however many sources there are.
class SourceSet {
 public:
  // Adds the file the name leads to; a name that leads nowhere adds nothing.
  void add(const std::string& path);
  void add(const File& file, const std::string& path);
  // The name under which a source was added, when the destination is that source.
  std::optional<std::string> source_at(const std::string& destination) const;

 private:
  struct Hash {
    std::size_t operator()(const FileIdentity& id) const { return std::hash<std::uint64_t>{}(id.inode * 31 + id.device); }
  };
  std::unordered_map<FileIdentity, std::string, Hash> sources_;
};

// Where a file that replaces an existing one must go, and how it is written there:
// platform/replace.h.

// A name typed by a user or given on a command line that no Linux file can have: it
// holds a NUL byte. Every file operation refuses it (access denied) rather than cut it.
bool is_unusable_name(std::string_view path);

// Maps an errno of a failed open or create to the report number: 2, 3, 4 or 5.
int open_error_code(int sys_errno, const std::string& path);

// Buffers small writes into large ones. The byte order is exactly the order of the
// calls; the first failure is kept and every later call does nothing.
class BufferedWriter {
 public:
  explicit BufferedWriter(File& file, std::size_t capacity = 1 << 16);
  ~BufferedWriter();  // flushes; call flush() yourself to see the result

  void put(Byte byte);
  void write(ByteSpan bytes);
  IoStatus flush();
  bool failed() const { return !status_.ok(); }
  IoStatus status() const { return status_; }

 private:
  File& file_;
  ByteVector buffer_;
  std::size_t capacity_;
  IoStatus status_;
};

// Buffers small reads of a file read from its current position forward.
class BufferedReader {
 public:
  explicit BufferedReader(File& file, std::size_t capacity = 1 << 16);

  // The next byte; nothing at the end of the file or after an error (see error()).
  std::optional<Byte> get();
  // Reads up to bytes.size() bytes; returns how many were there.
  std::size_t read(MutableByteSpan bytes);
  const std::optional<IoError>& error() const { return error_; }

 private:
  bool refill();
  File& file_;
  ByteVector buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  std::optional<IoError> error_;
};

// Where a format reader's bytes come from: up to out.size() bytes, 0 at the end. The one
// form of a byte source; each reader keeps its own rule for a short or failed read.
using ReadSome = std::function<IoResult<std::size_t>(MutableByteSpan out)>;

// A source over bytes in memory; copies of it share one position.
ReadSome read_some_from(ByteSpan bytes);
// A source over an open file from its current position, one read_some a call.
ReadSome read_some_from(File& file);
// A source over a file through a reader that buffers small reads.
ReadSome read_some_from(BufferedReader& reader);

}  // namespace zx::platform
