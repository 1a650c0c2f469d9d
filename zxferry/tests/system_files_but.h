// The system's files, as the base of a test's file system that changes only what the
// test needs (an input that cannot be read, a write that fails as a full disk does):
// every call it does not override goes to system_files(). It gives no streams
// (open_stream's default), so every input goes through open_input, which a test may fail
// or count.
#pragma once

#include <string>
#include <vector>

#include "zxferry/file_system.h"

namespace zx::ferry {

class SystemFilesBut : public FileSystem {
 public:
  FileStatus status(const std::string& path) override { return system_files().status(path); }
  Result<std::vector<std::string>, std::string> list_directory(const std::string& path) override {
    return system_files().list_directory(path);
  }
  Result<InputFile, std::string> open_input(const std::string& path) override {
    return system_files().open_input(path);
  }
  Status<std::string> write_output(const std::string& path, const std::vector<ByteSpan>& pieces,
                                   const OutputOptions& options) override {
    return system_files().write_output(path, pieces, options);
  }
  Status<std::string> write_output_with(const std::string& path, const OutputFill& fill,
                                        const OutputOptions& options) override {
    return system_files().write_output_with(path, fill, options);
  }
  Status<std::string> make_directories(const std::string& path) override {
    return system_files().make_directories(path);
  }
  Result<std::vector<Result<std::string, std::string>>, std::string> write_new_files(
      const std::string& directory, const std::vector<NamedFile>& files) override {
    return system_files().write_new_files(directory, files);
  }
};

}  // namespace zx::ferry
