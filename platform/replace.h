// Replacing a file safely: the one rule every output that must never be left half
// written follows (floskar's images, every output of the zxferry command).
//
// - The new bytes go to a temporary file in the directory of the real target and are
//   renamed over it only when they are complete; a failed or interrupted run removes
//   the temporary file, so an existing file of the target's name survives it unchanged.
// - A target that is a symbolic link is followed first (as the kernel does, at most 40
//   links deep): the temporary file lies beside the real file, whose place it takes,
//   and the link stays a link. A link that leads nowhere names the file to create.
// - A target that exists and is no regular file (a device, a FIFO, a socket, a
//   directory) is refused before anything is written: a rename would put a plain file
//   in its place, for every user of the system.
// - A new file gets mode 0666 less the umask; a replaced file keeps its mode.
// - The temporary file is removed when SIGINT, SIGTERM or SIGHUP ends the program
//   (platform/program.h, remove_on_signal).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"
#include "platform/file.h"

namespace zx::platform {

enum class ReplaceProblem {
  directory,      // the target is a directory
  not_regular,    // the target is a device, a FIFO or a socket
  cannot_write,   // a file that may not be written, or a name that cannot be followed
  exists,         // the target exists and replacing was not allowed
  refused,        // the caller's check refused the existing target (one of the inputs)
  cannot_create,  // no temporary file could be made beside the target
  write_failed,   // a write, the final flush or the close failed
  disk_full,      // no room on the file system, or the file may not grow that large
  cannot_rename,  // the finished file could not be renamed into place
};

struct ReplaceError {
  ReplaceProblem problem = ReplaceProblem::write_failed;
  int sys_errno = 0;  // the system's reason, where there is one
};

// A sentence for a message ("exists and is not a regular file"), with the system's
// reason where there is one.
std::string describe(const ReplaceError& error);

// Where a file that replaces path must go: the real file behind any links.
enum class ReplaceRefusal {
  directory,     // the target is a directory
  not_regular,   // a device, a FIFO or a socket
  cannot_write,  // a file that may not be written, or a name that cannot be followed
};
Result<std::string, ReplaceRefusal> replacement_target(const std::string& path);

struct ReplaceOptions {
  // Replace an existing regular file. When false an existing target is refused, and the
  // rename itself refuses to replace a file that appeared meanwhile.
  bool replace_existing = true;
  // Flush the file to its disk before the rename, so that delayed write errors (a full
  // disk on a network file system) are seen before the old file is gone.
  bool sync = false;
  // Temporary files are named ".TAG-PID-N.tmp".
  std::string tag = "zx";
  // Called with the identity of an existing target: true refuses it (an output that
  // names one of the run's inputs).
  std::function<bool(const FileIdentity&)> refuse;
};

class Replacement {
 public:
  static Result<Replacement, ReplaceError> begin(const std::string& target, const ReplaceOptions& options);

  Replacement(Replacement&& other) noexcept;
  Replacement& operator=(Replacement&&) = delete;
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;
  // Removes the temporary file unless commit() succeeded.
  ~Replacement();

  Status<ReplaceError> write(ByteSpan bytes);
  // The pieces one after another (with writev).
  Status<ReplaceError> write(const std::vector<ByteSpan>& pieces);
  // Closes the file and renames it over the target. On failure the temporary file is
  // removed and the target is as it was.
  Status<ReplaceError> commit();
  // Removes the temporary file; the target is as it was.
  void discard();

  // The temporary file, open for writing, for a writer that writes (and seeks) in it
  // itself; -1 once committed or discarded.
  int fd() const { return fd_; }
  const std::string& temporary_path() const { return temporary_; }
  const std::string& target_path() const { return target_; }

 private:
  Replacement(int fd, std::string temporary, std::string target, bool replace, bool sync)
      : fd_(fd), temporary_(std::move(temporary)), target_(std::move(target)), replace_(replace), sync_(sync) {}

  int fd_ = -1;
  std::string temporary_;
  std::string target_;
  bool replace_ = true;
  bool sync_ = false;
  bool done_ = false;
};

// The whole file in one call.
Status<ReplaceError> replace_file(const std::string& target, const std::vector<ByteSpan>& pieces,
                                  const ReplaceOptions& options);

}  // namespace zx::platform
