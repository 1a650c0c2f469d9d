#include "platform/templates.h"

#include <unistd.h>

#include <array>
#include <cstdlib>

#include "platform/file.h"
#include "platform/names.h"

namespace zx::platform {

namespace {

// The directory of the running program, from /proc/self/exe; empty when unknown.
std::string program_directory() {
  std::array<char, 4096> path{};
  ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length <= 0) return {};
  return split_path(std::string_view(path.data(), static_cast<std::size_t>(length))).directory;
}

std::string installed_directory() {
  if (const char* named = std::getenv("ZXFERRY_TEMPLATES"); named != nullptr) return named;
  std::string bin = program_directory();
  if (bin.empty()) return {};
  return bin + "../share/zxferry/templates";
}

}  // namespace

std::optional<std::string> find_template(std::string_view name) {
  std::string here(name);
  if (is_regular_file(here)) return here;
  std::string directory = installed_directory();
  if (directory.empty()) return std::nullopt;
  std::string installed = join_directory(directory, name);
  if (is_regular_file(installed)) return installed;
  return std::nullopt;
}

}  // namespace zx::platform
