#include "platform/dirsearch.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/names.h"

namespace zx::platform {

namespace {

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool match_from(std::string_view pattern, std::string_view name) {
  // Iterative match with one backtrack point for the last '*', linear in practice.
  std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || fold(pattern[p]) == fold(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*") return true;
  return match_from(pattern, name);
}

IoResult<std::vector<DirEntry>> find_files(const std::string& pattern, EntryKinds kinds) {
  // No directory has a name with a NUL byte in it: the pattern is not cut there.
  if (is_unusable_name(pattern)) return fail(IoError{kPathNotFound, EINVAL});
  std::size_t slash = pattern.rfind('/');
  std::string directory = slash == std::string::npos ? "" : pattern.substr(0, slash + 1);
  std::string mask = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  std::string open_name = directory.empty() ? "." : directory;

  DIR* dir = ::opendir(open_name.c_str());
  if (dir == nullptr) {
    int code = (errno == EACCES) ? kAccessDenied : kPathNotFound;
    return fail(IoError{code, errno});
  }
  std::vector<DirEntry> found;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!wildcard_match(mask, name)) continue;
    DirEntry item;
    item.name = name;
    item.path = directory + name;
    struct stat info {};
    if (::stat(item.path.c_str(), &info) == 0) {
      item.is_regular = S_ISREG(info.st_mode);
      item.is_directory = S_ISDIR(info.st_mode);
      item.size = static_cast<std::uint64_t>(info.st_size);
    }
    bool wanted = kinds == EntryKinds::everything || item.is_regular ||
                  (kinds == EntryKinds::regular_files_and_dirs && item.is_directory);
    if (wanted) found.push_back(std::move(item));
  }
  ::closedir(dir);
  std::sort(found.begin(), found.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  // Matching ignores case, so a name typed without wildcards can match several files that
  // differ only in case (GAME.TAP and game.tap). The one of exactly that name is the file
  // meant: it comes first, so that a program taking the first match takes it.
  if (mask.find_first_of("*?") == std::string::npos) {
    std::stable_partition(found.begin(), found.end(), [&](const DirEntry& e) { return e.name == mask; });
  }
  return found;
}

}  // namespace zx::platform
