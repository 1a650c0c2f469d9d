#include "archive/kelvar_names.h"

#include <cstring>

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
  std::string name = scan.name;
  if (scan.mode == NameMode::none) name += ".$Z";

  if (scan.mode != NameMode::multi) {
    if (can_open(name)) return ArchiveName{name, VolumeMode::single};
    if (scan.mode == NameMode::single) return fail(name);
  }
  // A chain: its first volume ends in the digit 0.
  if (can_open(name + "0")) return ArchiveName{name + "0", VolumeMode::multi};
  // Without an extension of the user's own, the message names NAME.$Z.
  return fail(scan.mode == NameMode::none ? name : name + "0");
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
