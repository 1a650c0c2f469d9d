#include "platform/names.h"

#include "platform/file.h"

namespace zx::platform {

namespace {
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper_ascii(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = upper(c);
  return result;
}
}  // namespace

PathParts split_path(std::string_view path) {
  PathParts parts;
  std::size_t slash = path.rfind('/');
  std::size_t base = slash == std::string_view::npos ? 0 : slash + 1;
  parts.directory = std::string(path.substr(0, base));
  std::string_view last = path.substr(base);
  std::size_t dot = last.rfind('.');
  if (dot == std::string_view::npos) {
    parts.name = std::string(last);
  } else {
    parts.name = std::string(last.substr(0, dot));
    parts.extension = std::string(last.substr(dot));
  }
  return parts;
}

std::string join_path(const PathParts& parts) { return parts.directory + parts.name + parts.extension; }

std::string last_component(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string join_directory(std::string_view directory, std::string_view name) {
  std::string joined(directory);
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

std::string replace_extension(std::string_view path, std::string_view extension) {
  PathParts parts = split_path(path);
  parts.extension = "." + std::string(extension);
  return join_path(parts);
}

bool has_extension(std::string_view path, std::string_view extension) {
  PathParts parts = split_path(path);
  if (parts.extension.empty()) return false;
  return equal_ignoring_case(std::string_view(parts.extension).substr(1), extension);
}

std::vector<std::string> default_extension_candidates(std::string_view argument, std::string_view extension) {
  std::string wanted = "." + std::string(extension);
  std::string component = last_component(argument);
  if (component.size() >= wanted.size() &&
      equal_ignoring_case(std::string_view(component).substr(component.size() - wanted.size()), wanted)) {
    return {std::string(argument)};
  }
  if (component.find('.') != std::string::npos) return {};
  return {std::string(argument) + wanted, std::string(argument) + upper_ascii(wanted)};
}

std::optional<std::string> with_default_extension(std::string_view argument, std::string_view extension,
                                                  NameUse use,
                                                  const std::function<bool(const std::string&)>& exists) {
  std::vector<std::string> candidates = default_extension_candidates(argument, extension);
  if (candidates.empty()) return std::nullopt;
  if (use == NameUse::read) {
    for (const std::string& candidate : candidates) {
      if (exists(candidate)) return candidate;
    }
  }
  return candidates.front();
}

std::optional<std::string> with_default_extension(std::string_view argument, std::string_view extension,
                                                  NameUse use) {
  return with_default_extension(argument, extension, use, [](const std::string& name) { return exists(name); });
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

}  // namespace zx::platform
