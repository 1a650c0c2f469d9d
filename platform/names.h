// Splitting and joining file names. Everything works on the last path component only:
// a dot in a directory name is never taken for an extension, and no path is truncated.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zx::platform {

struct PathParts {
  std::string directory;  // everything up to and including the last '/', or empty
  std::string name;       // the last component without its extension
  std::string extension;  // from the last '.' of the last component on (".TAP"), or empty
};

PathParts split_path(std::string_view path);
std::string join_path(const PathParts& parts);

// The last component of a path ("dir/GAME.TAP" gives "GAME.TAP").
std::string last_component(std::string_view path);
// "dir/" + "name"; an empty directory gives the name alone.
std::string join_directory(std::string_view directory, std::string_view name);
// Replaces the extension of the last component, or appends one when it has none.
// The extension is given without its dot: ("GAME.TZX", "TAP") gives "GAME.TAP".
std::string replace_extension(std::string_view path, std::string_view extension);
// Case-insensitive comparison of the extension of the last component, given without its dot.
bool has_extension(std::string_view path, std::string_view extension);

// The default extension added to a name typed without one. An argument whose last
// component already ends in "." + extension, in any case, is used as typed
// ("demo.001.trd", "GAME.TRD"); one whose last component has no extension gets it in
// lower case, and when the program reads the file and no file of that name exists, in
// upper case when a file of that name does ("game" opens game.trd, else game.TRD).
// Nothing for a last component with another extension: the program's own rule applies.
// The extension is given without its dot and in lower case.
enum class NameUse { read, write };
std::optional<std::string> with_default_extension(std::string_view argument, std::string_view extension,
                                                  NameUse use);
// The same rule with the program's own test of which names can be opened ("is there
// such a file"), for a program that looks for its file in some other way.
std::optional<std::string> with_default_extension(std::string_view argument, std::string_view extension,
                                                  NameUse use,
                                                  const std::function<bool(const std::string&)>& exists);
// The names the rule may give, in the order they are tried: the argument alone when it
// already ends in the extension; the lower-case and then the upper-case form when it has
// no extension; nothing when it has another extension.
std::vector<std::string> default_extension_candidates(std::string_view argument, std::string_view extension);

// ASCII case folding, as DOS compared names.
bool equal_ignoring_case(std::string_view a, std::string_view b);

}  // namespace zx::platform
