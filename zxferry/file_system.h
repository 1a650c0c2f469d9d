// The file system as the subcommands see it: a small seam (what a name is, a directory's
// names, an input's bytes, an output written safely), so that tests run the subcommands
// on a temporary directory or on a fake that fails where they want it to.
//
// The real outputs follow one rule (platform/replace.h): every output goes to a
// temporary file beside its target and is renamed over it only when complete, so no
// failure leaves a partial file and an existing file survives a failed run. On top of
// it, an existing target is replaced only with --force (the rename itself refuses to
// replace otherwise, so a file that appears meanwhile is kept too), and a target that is
// one of the run's inputs (same device and inode) is refused.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"
#include "platform/file.h"
#include "zxferry/input.h"

namespace zx::ferry {

enum class FileKind { missing, regular, directory, other };

struct FileStatus {
  FileKind kind = FileKind::missing;
  std::uint64_t size = 0;              // of a regular file
  platform::FileIdentity identity{};   // of an existing file (links followed)
};

// The identities of a run's inputs: no output may be one of them.
struct IdentityOrder {
  bool operator()(const platform::FileIdentity& a, const platform::FileIdentity& b) const {
    return a.device != b.device ? a.device < b.device : a.inode < b.inode;
  }
};
using Identities = std::set<platform::FileIdentity, IdentityOrder>;

struct OutputOptions {
  bool force = false;                   // replace an existing regular file
  const Identities* sources = nullptr;  // refuse these as targets
};

// Writes an output's content into fd, a seekable file open for writing and positioned at
// its start (never the target itself); its error, a sentence, fails the output.
using OutputFill = std::function<Status<std::string>(int fd)>;

// A file to create in a directory, under a name that is free there.
struct NamedFile {
  std::string name;  // safe, made from the name inside the source: "game.$B"
  ByteVector bytes;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // What the name leads to (links followed).
  virtual FileStatus status(const std::string& path) = 0;
  // The names in a directory but "." and "..", in byte order; the error is a sentence.
  virtual Result<std::vector<std::string>, std::string> list_directory(const std::string& path) = 0;
  // An input's bytes ("-" is standard input).
  virtual Result<InputFile, std::string> open_input(const std::string& path) = 0;
  // An input to be read a piece at a time from its start, for a reader that takes a file
  // of any length in turn (a recording decoded as it is read): a regular file only.
  // Nothing for "-", a pipe or a device (open_input reads those whole), for a name that
  // cannot be opened (open_input then says why), and from a file system that cannot give
  // one: the input is then read whole.
  virtual std::optional<platform::File> open_stream(const std::string& path) {
    (void)path;
    return std::nullopt;
  }
  // Writes the pieces one after another to path ("-" is standard output). A failed
  // standard output is not an error of the file: it is noted for the end of the run
  // (platform::note_standard_output_error), which reports it once.
  virtual Status<std::string> write_output(const std::string& path, const std::vector<ByteSpan>& pieces,
                                           const OutputOptions& options) = 0;
  // As write_output, for content written by a writer that wants a file (a sound library
  // that seeks back to fill in a header), so that an output of any length goes straight
  // to its replacement file and is never held in memory. The target's checks come before
  // fill runs; when fill fails nothing is left behind. Standard output gets the content
  // through an unnamed temporary file, copied in blocks.
  virtual Status<std::string> write_output_with(const std::string& path, const OutputFill& fill,
                                                const OutputOptions& options) = 0;
  // Makes the directory and every missing directory above it, as mkdir -p does: what
  // exists is used as it is when it is a directory or a link to one (a link is followed,
  // as outputs follow one); anything else in the way is an error, a sentence naming it.
  virtual Status<std::string> make_directories(const std::string& path) = 0;
  // Writes each file as a new file inside directory (made as make_directories does), never
  // replacing anything and never through a link: when a name is taken, the next free
  // "stem-N.ext" is used. The outer error says why the directory cannot be used; each
  // inner result is the name written or why that file was not.
  virtual Result<std::vector<Result<std::string, std::string>>, std::string> write_new_files(
      const std::string& directory, const std::vector<NamedFile>& files) = 0;
};

// The system's own files.
FileSystem& system_files();

// The identities of the named files that exist ("-" is none).
Identities identities_of(FileSystem& files, const std::vector<std::string>& paths);

}  // namespace zx::ferry
