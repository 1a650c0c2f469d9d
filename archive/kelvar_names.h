// kelvar's names: how the user's argument becomes the archive's file name and volume
// mode, and how an extracted member's file name is made from its display name.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "archive/krattle.h"
#include "common/result.h"

namespace zx::archive {

// The mode that the argument's own extension asks for.
enum class NameMode { none, single, multi };

struct NameScan {
  NameMode mode = NameMode::none;
  std::string name;  // the argument, with a volume digit cut off in multi mode
};

// Looks at the last "." of the last path component (a '/' or '\\' ends the search):
// ".$Z" (either case) asks for a single volume, ".$Z" and a digit for a chain, whose
// digit is cut off. Anything else asks for nothing.
NameScan scan_archive_name(std::string_view argument);

struct ArchiveName {
  std::string name;   // the first volume's name ("game.$Z", or "game.$Z0" for a chain)
  VolumeMode mode = VolumeMode::single;
};

// Resolves the argument to an archive, trying names with can_open. A typed ".$Z" (any
// case) opens only that name, a typed volume name the chain's first volume. A name
// without an extension takes the default extension, lower case first: NAME.$z, NAME.$Z,
// then the chain NAME.$z0, NAME.$Z0. A name with another extension gets ".$Z" appended,
// then ".$Z0". On failure, the name for the message "can't open archive %s".
Result<ArchiveName, std::string> resolve_archive_name(std::string_view argument,
                                                      const std::function<bool(const std::string&)>& can_open);

// The name of an extracted member before any suffix: the name characters without
// trailing spaces (the first always stays), characters DOS cannot take in a name made
// "_", then ".$" and the type, made "_" the same way.
std::string output_base_name(std::string_view display_name);

// The first free name: the base name, or the base name with one of 0-9, a-z appended.
// Nothing when all 37 are taken. taken is asked about the names in that order and about
// none after the first it calls free, so it may claim that name as it answers (kelvar
// creates the file there and then).
std::optional<std::string> choose_output_name(const std::string& base,
                                              const std::function<bool(const std::string&)>& taken);

}  // namespace zx::archive
