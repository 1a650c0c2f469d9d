#include "archive/kelvar_names.h"

#include <cstring>
#include <vector>

#include "platform/names.h"

namespace zx::archive {

namespace {

bool is_z(char c) { return c == 'Z' || c == 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

NameScan scan_archive_name(std::string_view argument) {
  NameScan scan{NameMode::none, std::string(argument)};
  for (std::size_t i = argument.size(); i-- > 0;) {
    char c = argument[i];
    if (c == '/' || c == '\\') break;
    if (c != '.') continue;
    // Only this one dot is examined.
    std::string_view rest = argument.substr(i + 1);
    if (rest.size() == 2 && rest[0] == '$' && is_z(rest[1])) {
      scan.mode = NameMode::single;
    } else if (rest.size() == 3 && rest[0] == '$' && is_z(rest[1]) && is_digit(rest[2])) {
      scan.mode = NameMode::multi;
      scan.name.pop_back();
    }
    break;
  }
  return scan;
}

Result<ArchiveName, std::string> resolve_archive_name(std::string_view argument,
                                                      const std::function<bool(const std::string&)>& can_open) {
  NameScan scan = scan_archive_name(argument);
  const std::string& name = scan.name;
  if (scan.mode == NameMode::single) {
    if (can_open(name)) return ArchiveName{name, VolumeMode::single};
    return fail(name);
  }
  if (scan.mode == NameMode::multi) {
    // Any volume of a chain starts it at its first volume, whose digit is 0.
    if (can_open(name + "0")) return ArchiveName{name + "0", VolumeMode::multi};
    return fail(name + "0");
  }

  // No archive extension typed. The scan ends at a backslash as at a slash, so the name
  // proper is what follows the last of either.
  std::size_t separator = name.find_last_of("/\\");
  std::size_t tail = separator == std::string::npos ? 0 : separator + 1;
  std::string directory = name.substr(0, tail);
  std::string base = name.substr(tail);
  // A name without an extension gets ".$z", else ".$Z"; for a chain ".$z0", else
  // ".$Z0". A name with another extension keeps it and gets ".$Z" or ".$Z0" appended.
  std::vector<std::string> singles = platform::default_extension_candidates(base, "$z");
  std::vector<std::string> chains = platform::default_extension_candidates(base, "$z0");
  if (singles.empty()) {
    singles = {base + ".$Z"};
    chains = {base + ".$Z0"};
  }
  for (const std::string& single : singles) {
    if (can_open(directory + single)) return ArchiveName{directory + single, VolumeMode::single};
  }
  for (const std::string& chain : chains) {
    if (can_open(directory + chain)) return ArchiveName{directory + chain, VolumeMode::multi};
  }
  // The message names the first single-volume name tried.
  return fail(directory + singles.front());
}

std::string output_base_name(std::string_view display_name) {
  constexpr const char* kReplaced = "\\/:*?\"<>| .,+=[];";
  auto safe = [&](char c) { return std::strchr(kReplaced, c) != nullptr && c != '\0' ? '_' : c; };

  std::string_view name = display_name.substr(0, trdos::kNameSize);
  std::size_t keep = name.size();
  while (keep > 1 && name[keep - 1] == ' ') --keep;

  std::string base;
  for (std::size_t i = 0; i < keep; ++i) base.push_back(safe(name[i]));
  base += ".$";
  if (display_name.size() > trdos::kNameSize + 1) base.push_back(safe(display_name[trdos::kNameSize + 1]));
  return base;
}

std::optional<std::string> choose_output_name(const std::string& base,
                                              const std::function<bool(const std::string&)>& taken) {
  if (!taken(base)) return base;
  static constexpr char kSuffixes[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (const char* s = kSuffixes; *s != '\0'; ++s) {
    std::string candidate = base + *s;
    if (!taken(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace zx::archive
