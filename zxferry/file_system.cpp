#include "zxferry/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/program.h"
#include "platform/replace.h"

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

platform::ReplaceOptions replace_options(const OutputOptions& options) {
  platform::ReplaceOptions replace;
  replace.replace_existing = options.force;
  replace.tag = "zxferry";
  if (options.sources != nullptr) {
    const Identities* sources = options.sources;
    replace.refuse = [sources](const platform::FileIdentity& id) { return sources->count(id) != 0; };
  }
  return replace;
}

std::string replace_error_text(const platform::ReplaceError& error) {
  switch (error.problem) {
    case platform::ReplaceProblem::exists: return "exists; give --force to replace it";
    case platform::ReplaceProblem::directory:
    case platform::ReplaceProblem::not_regular: return "exists and is not a regular file; not replaced";
    default: return platform::describe(error);
  }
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
  auto written = platform::replace_file(path, pieces, replace_options(options));
  if (!written) return fail(replace_error_text(written.error()));
  return {};
}

// An unnamed file in the temporary directory, gone when it is closed: O_TMPFILE where
// the file system has it, else a named one removed at once.
Result<int, std::string> unnamed_temporary() {
  const char* dir = std::getenv("TMPDIR");
  std::string directory = dir != nullptr && *dir != '\0' ? dir : "/tmp";
  int fd = ::open(directory.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string pattern = directory + "/.zxferry-XXXXXX";
  fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return fail("cannot make a temporary file in " + directory + ": " + error_text(errno));
  ::unlink(pattern.c_str());
  return fd;
}

// Standard output may be a pipe, where nothing seeks: the content is made in an unnamed
// file and copied out in blocks.
Status<std::string> write_standard_output_with(const OutputFill& fill) {
  ZX_TRY_ASSIGN(fd, unnamed_temporary());
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{*fd};
  ZX_TRY(fill(*fd));
  if (::lseek(*fd, 0, SEEK_SET) != 0) return fail("cannot read back the temporary file: " + error_text(errno));
  std::vector<Byte> block(std::size_t{1} << 16);
  for (;;) {
    const ssize_t n = ::read(*fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("cannot read back the temporary file: " + error_text(errno));
    if (n == 0) return {};
    if (!write_all(STDOUT_FILENO, ByteSpan(block.data(), static_cast<std::size_t>(n)))) {
      platform::note_standard_output_error(errno);
      return {};
    }
  }
}

Status<std::string> write_output_with(const std::string& path, const OutputFill& fill, const OutputOptions& options) {
  if (path == "-") return write_standard_output_with(fill);
  auto replacement = platform::Replacement::begin(path, replace_options(options));
  if (!replacement) return fail(replace_error_text(replacement.error()));
  ZX_TRY(fill(replacement->fd()));
  auto committed = replacement->commit();
  if (!committed) return fail(replace_error_text(committed.error()));
  return {};
}

// The directory's full path, for the signal handler, which removes a temporary file by
// its full path; empty when the kernel cannot say.
std::string path_of_directory(int dir_fd) {
  std::string link = "/proc/self/fd/" + std::to_string(dir_fd);
  std::array<char, PATH_MAX> where{};
  ssize_t length = ::readlink(link.c_str(), where.data(), where.size() - 1);
  if (length > 0 && where[0] == '/') return std::string(where.data(), static_cast<std::size_t>(length));
  return {};
}

// A temporary file in the directory, named for removal on a signal before it is created,
// so that no moment is left in which it exists unnamed. full_temp is its full path while
// the handler knows it.
Result<int, std::string> create_temporary(int dir_fd, const std::string& directory, std::string& temp,
                                          std::string& full_temp) {
  char name[64];
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::snprintf(name, sizeof name, ".zxferry-%d-%d.tmp", static_cast<int>(::getpid()), attempt);
    if (!directory.empty()) {
      full_temp = directory + "/" + name;
      platform::remove_on_signal(full_temp);
    }
    int fd = ::openat(dir_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      temp = name;
      return fd;
    }
    int err = errno;
    if (!full_temp.empty()) {
      platform::forget_on_signal(full_temp);
      full_temp.clear();
    }
    if (err != EEXIST) return fail("cannot create a file: " + error_text(err));
  }
  return fail(std::string("cannot find a free temporary name"));
}

// Renames the finished temporary file to name, or to the first free "stem-N.ext".
Result<std::string, std::string> rename_to_free_name(int dir_fd, const std::string& temp, const std::string& name) {
  std::size_t dot = name.find_last_of('.');
  std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
  for (int n = 0; n < 100000; ++n) {
    std::string candidate = n == 0 ? name : stem + "-" + std::to_string(n) + ext;
    if (::renameat2(dir_fd, temp.c_str(), dir_fd, candidate.c_str(), RENAME_NOREPLACE) == 0) return candidate;
    if (errno != EEXIST) {
      int err = errno;
      ::unlinkat(dir_fd, temp.c_str(), 0);
      return fail("cannot rename the finished file into place: " + error_text(err));
    }
  }
  ::unlinkat(dir_fd, temp.c_str(), 0);
  return fail(std::string("no free name"));
}

Result<std::string, std::string> write_new_file_in(int dir_fd, const std::string& directory, const std::string& name,
                                                   ByteSpan bytes) {
  std::string temp;
  std::string full_temp;
  struct Forget {
    std::string& path;
    ~Forget() {
      if (!path.empty()) platform::forget_on_signal(path);
    }
  } forget{full_temp};
  auto fd = create_temporary(dir_fd, directory, temp, full_temp);
  if (!fd) return fail(fd.error());
  bool ok = write_all(*fd, bytes);
  int err = errno;
  if (::close(*fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlinkat(dir_fd, temp.c_str(), 0);
    return fail("cannot write: " + error_text(err));
  }
  return rename_to_free_name(dir_fd, temp, name);
}

// mkdir -p: each prefix of the path in turn, ending at a slash or at the end.
Status<std::string> make_directories(const std::string& path) {
  if (path.empty()) return fail(std::string("an empty name is no directory"));
  for (std::size_t end = path.find_first_not_of('/'); end != std::string::npos;) {
    end = path.find('/', end);
    const std::string prefix = path.substr(0, end == std::string::npos ? path.size() : end);
    const std::string named = prefix == path ? std::string() : prefix + " ";
    if (::mkdir(prefix.c_str(), 0777) != 0) {
      const int err = errno;
      struct stat st {};
      if (err != EEXIST) return fail("cannot make " + (named.empty() ? std::string("it") : prefix) + ": " + error_text(err));
      if (::stat(prefix.c_str(), &st) != 0) {
        struct stat link {};
        if (::lstat(prefix.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
          return fail(named + "is a link that leads nowhere, not a directory");
        return fail(named + "cannot be used: " + error_text(errno));
      }
      if (!S_ISDIR(st.st_mode)) return fail(named + "exists and is not a directory");
    }
    if (end == std::string::npos) break;
    end = path.find_first_not_of('/', end);
  }
  return {};
}

class SystemFiles final : public FileSystem {
 public:
  FileStatus status(const std::string& path) override {
    struct stat st {};
    FileStatus result;
    if (::stat(path.c_str(), &st) != 0) return result;
    result.kind = S_ISREG(st.st_mode) ? FileKind::regular : S_ISDIR(st.st_mode) ? FileKind::directory : FileKind::other;
    result.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    result.identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return result;
  }

  Result<std::vector<std::string>, std::string> list_directory(const std::string& path) override {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return fail("cannot open the directory: " + error_text(errno));
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(std::move(name));
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
  }

  Result<InputFile, std::string> open_input(const std::string& path) override { return InputFile::open(path); }

  std::optional<platform::File> open_stream(const std::string& path) override {
    if (path == "-") return std::nullopt;
    auto file = platform::File::open_read_no_wait(path);
    if (!file || !platform::is_regular(*file)) return std::nullopt;
    return std::move(*file);
  }

  Status<std::string> write_output(const std::string& path, const std::vector<ByteSpan>& pieces,
                                   const OutputOptions& options) override {
    return ferry::write_output(path, pieces, options);
  }

  Status<std::string> write_output_with(const std::string& path, const OutputFill& fill,
                                        const OutputOptions& options) override {
    return ferry::write_output_with(path, fill, options);
  }

  Status<std::string> make_directories(const std::string& path) override { return ferry::make_directories(path); }

  Result<std::vector<Result<std::string, std::string>>, std::string> write_new_files(
      const std::string& directory, const std::vector<NamedFile>& files) override {
    if (auto made = ferry::make_directories(directory); !made) return fail(made.error());
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(error_text(errno));
    const std::string full = path_of_directory(fd);
    std::vector<Result<std::string, std::string>> written;
    written.reserve(files.size());
    for (const NamedFile& f : files) written.push_back(write_new_file_in(fd, full, f.name, f.bytes));
    ::close(fd);
    return written;
  }
};

}  // namespace

FileSystem& system_files() {
  static SystemFiles files;
  return files;
}

Identities identities_of(FileSystem& files, const std::vector<std::string>& paths) {
  Identities ids;
  for (const std::string& p : paths) {
    if (p == "-") continue;
    FileStatus st = files.status(p);
    if (st.kind != FileKind::missing) ids.insert(st.identity);
  }
  return ids;
}

}  // namespace zx::ferry
