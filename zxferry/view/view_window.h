// The viewer's window (SDL2) and its options, for zxferry-view and for a zxferry command
// that offers view itself.
#pragma once

#include <CLI/CLI.hpp>

#include <iosfwd>
#include <optional>
#include <string>

namespace zx::view {

struct ViewSettings {
  std::string file;
  std::optional<std::string> keys;  // without a window: these keys pressed in turn
};

// Adds the file and --keys to a view subcommand.
void add_view_options(CLI::App& view, ViewSettings& settings);

// Shows the screens of the file in a window until it is closed; with keys, presses them
// without a window and prints the title after each (and "saved NAME" after a save).
// Exit status 0, or 1 when the file cannot be read, holds no screen or no window opens.
int run_view(const std::string& file, const std::optional<std::string>& keys, std::ostream& out, std::ostream& err);

}  // namespace zx::view
