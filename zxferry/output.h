// Writing outputs safely: every output goes to a temporary file beside its target and is
// renamed over it only when complete, so no failure leaves a partial file and an existing
// file survives a failed run.
//
// - A symbolic link as target is followed first (to any depth), so the temporary file
//   lies beside the real file and the link survives.
// - An existing target that is not a regular file (a device, a FIFO, a socket, a
//   directory) is refused before anything is written.
// - An existing target is replaced only when replacing is allowed; otherwise the rename
//   itself refuses to replace (RENAME_NOREPLACE), so a file that appears meanwhile is
//   not overwritten either.
// - A target that is one of the run's inputs (same device and inode) is refused.
// - Temporary files are removed on SIGINT, SIGTERM and SIGHUP (platform::remove_on_signal).
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"

namespace zx::ferry {

using FileIdentity = std::pair<unsigned long long, unsigned long long>;  // device, inode
using Identities = std::set<FileIdentity>;

// The identity of an existing file (following links), or nothing.
bool file_identity(const std::string& path, FileIdentity& identity);

struct OutputOptions {
  bool force = false;              // replace an existing regular file
  const Identities* sources = nullptr;  // refuse these as targets
};

// Writes bytes to path ("-" is standard output). The error is a sentence for the message.
// A failed standard output is not an error of the file: it is noted for the end of the
// run (platform::note_standard_output_error), which reports it once for the whole run.
Status<std::string> write_output(const std::string& path, ByteSpan bytes, const OutputOptions& options);
// The same for bytes in pieces, written one after another (with writev).
Status<std::string> write_output(const std::string& path, const std::vector<ByteSpan>& pieces,
                                 const OutputOptions& options);

// An input's bytes: a regular file mapped into memory, anything else (a pipe, a device,
// standard input) read to its end.
class InputFile {
 public:
  InputFile() = default;
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  static Result<InputFile, std::string> open(const std::string& path);
  ByteSpan bytes() const { return map_ != nullptr ? ByteSpan(static_cast<const Byte*>(map_), map_size_) : ByteSpan(owned_); }

 private:
  void* map_ = nullptr;
  std::size_t map_size_ = 0;
  ByteVector owned_;
};

// Writes a new file named name inside the directory dir_fd, never replacing anything
// and never through a link: when the name is taken, the next free "stem-N.ext" is used.
// Returns the name written.
Result<std::string, std::string> write_new_file_in(int dir_fd, const std::string& name, ByteSpan bytes);

}  // namespace zx::ferry
