// Runs a built program of the suite the way a user would: in a fresh temporary
// directory, with arguments and standard input, and gives back its exit status, both
// output streams and every file it left behind. Every program test uses it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/bytes.h"

namespace zx::testing {

using Files = std::map<std::string, ByteVector>;  // path relative to the directory -> bytes

struct ProgramRun {
  int status = -1;         // exit status; 128 + signal number when a signal ended it
  bool timed_out = false;
  std::string out;         // standard output
  std::string err;         // standard error
  Files files;             // every regular file in the directory afterwards
};

// A temporary directory, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& relative) const { return path_ + "/" + relative; }
  void write(const std::string& relative, ByteSpan bytes) const;   // makes directories on the way
  void write(const std::string& relative, std::string_view text) const;
  void make_directory(const std::string& relative) const;
  ByteVector read(const std::string& relative) const;
  // A file anywhere (a shipped sample, for instance).
  static ByteVector read_outside(const std::string& path);
  bool exists(const std::string& relative) const;
  Files files() const;

 private:
  std::string path_;
};

enum class StandardOutput {
  captured,  // a pipe that the runner reads (ProgramRun::out)
  file,      // the file named by RunOptions::stdout_file, opened for writing (/dev/full, ...)
  closed,    // no standard output at all
};

struct RunOptions {
  std::string stdin_text;
  std::vector<std::pair<std::string, std::string>> environment;  // added to the inherited one
  std::vector<std::string> unset_environment;                     // removed from it first
  std::chrono::seconds timeout{60};
  // A limit on the size of the files the program writes (RLIMIT_FSIZE), as a full disk
  // would set one. The program starts with SIGXFSZ at its default action, so one that
  // does not ignore it dies of it.
  std::optional<std::uint64_t> file_size_limit;
  StandardOutput stdout_kind = StandardOutput::captured;
  std::string stdout_file;
};

// The full path of a program of the suite in this build.
std::string program_path(const std::string& program);

// Runs the program with its working directory at dir.
ProgramRun run_program_in(const TempDir& dir, const std::string& program, const std::vector<std::string>& args,
                          const RunOptions& options = {});

// Runs the program in a fresh directory that holds the given files first.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& args, const Files& inputs = {},
                       const RunOptions& options = {});

// Runs any command (a peer tool, for instance) with the working directory at dir.
ProgramRun run_command_in(const TempDir& dir, const std::vector<std::string>& command,
                          const RunOptions& options = {});

// A FIFO in a directory with a reader on the other end: what a program writes into it
// is collected. A program that never opens it cannot hang the test: finish() ends the
// reader's wait itself.
class FifoReader {
 public:
  FifoReader(const TempDir& dir, const std::string& relative);
  ~FifoReader();
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;
  // Call after the program has ended: everything that came through the FIFO.
  ByteVector finish();

 private:
  std::string path_;
  std::thread reader_;
  std::atomic<bool> opened_{false};
  ByteVector bytes_;
};

// Files built from text, for small fixtures.
ByteVector bytes_of(std::string_view text);
std::string text_of(const ByteVector& bytes);

}  // namespace zx::testing
