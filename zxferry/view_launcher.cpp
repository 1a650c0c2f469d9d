#include "zxferry/view_launcher.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace zx::ferry {

namespace {

// The viewer with mode (when given) and argv[2...]; what, "view" or "play", names the
// subcommand in the messages.
int run_viewer(int argc, char** argv, const char* mode, const char* what, const char* thing) {
  const std::string missing =
      std::string("zxferry: ") + what + ": the " + thing + " is not installed (package zxferry-view)\n";
  const char* kMissing = missing.c_str();
  std::vector<char> self(PATH_MAX + 1, '\0');
  ssize_t length = ::readlink("/proc/self/exe", self.data(), PATH_MAX);
  if (length <= 0) {
    std::fputs(kMissing, stderr);
    return 1;
  }
  std::string viewer(self.data(), static_cast<std::size_t>(length));
  viewer = viewer.substr(0, viewer.find_last_of('/') + 1) + "zxferry-view";
  std::vector<char*> args;
  std::string name = "zxferry-view";
  args.push_back(name.data());
  std::string mode_word = mode != nullptr ? mode : "";
  if (mode != nullptr) args.push_back(mode_word.data());
  for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  std::fflush(stdout);
  ::execv(viewer.c_str(), args.data());
  if (errno == ENOENT || errno == ENOTDIR) {
    std::fputs(kMissing, stderr);
  } else {
    std::fprintf(stderr, "zxferry: %s: cannot run %s: %s\n", what, viewer.c_str(), std::strerror(errno));
  }
  return 1;
}

}  // namespace

int run_view(int argc, char** argv) { return run_viewer(argc, argv, nullptr, "view", "viewer"); }
int run_play(int argc, char** argv) { return run_viewer(argc, argv, "--play", "play", "player"); }

}  // namespace zx::ferry
