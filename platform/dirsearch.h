// DOS-style find-first / find-next over one directory.
//
// The wildcard applies to the last path component only: '*' matches any run of
// characters, '?' exactly one, case is ignored, and "*.*" matches every name, with or
// without a dot. Results come sorted by the bytes of their names, so every run visits
// files in the same order; for a name without wildcards, the file of exactly that name
// comes first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"

namespace zx::platform {

struct DirEntry {
  std::string path;  // directory part of the pattern joined with the name
  std::string name;  // the name as it is on disk
  bool is_regular = false;
  bool is_directory = false;
  std::uint64_t size = 0;
};

enum class EntryKinds {
  regular_files,            // "ordinary files"
  regular_files_and_dirs,
  everything,
};

bool wildcard_match(std::string_view pattern, std::string_view name);

// Every entry of the pattern's directory whose name matches its last component.
// "." and ".." are never returned. A directory that cannot be read is kPathNotFound
// (or kAccessDenied when it exists but may not be read).
IoResult<std::vector<DirEntry>> find_files(const std::string& pattern, EntryKinds kinds);

}  // namespace zx::platform
