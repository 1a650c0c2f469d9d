#include "zxferry/names.h"

#include <cctype>

#include "platform/names.h"

namespace zx::ferry {

std::string safe_name(ByteSpan raw) {
  std::string name;
  for (Byte b : raw) name.push_back(b < 0x20 || b >= 0x7F || b == '/' || b == '\\' ? '_' : static_cast<char>(b));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (name.empty()) return "_";
  if (name[0] == '.' || name[0] == '-') name.insert(name.begin(), '_');
  return name;
}

std::string safe_name(const std::string& raw) {
  return safe_name(ByteSpan(reinterpret_cast<const Byte*>(raw.data()), raw.size()));
}


namespace {

std::string_view without_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

std::string input_stem(std::string_view path) {
  platform::PathParts parts = platform::split_path(without_trailing_slashes(path));
  return parts.name.empty() ? parts.extension : parts.name;
}

std::string lower_extension(std::string_view path) {
  std::string ext = platform::split_path(without_trailing_slashes(path)).extension;
  if (!ext.empty()) ext.erase(0, 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace zx::ferry
