#include "zxferry/view_launcher.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace zx::ferry {

int run_view(int argc, char** argv) {
  const char* kMissing = "zxferry: view: the viewer is not installed (package zxferry-view)\n";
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
  for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  std::fflush(stdout);
  ::execv(viewer.c_str(), args.data());
  if (errno == ENOENT || errno == ENOTDIR) {
    std::fputs(kMissing, stderr);
  } else {
    std::fprintf(stderr, "zxferry: view: cannot run %s: %s\n", viewer.c_str(), std::strerror(errno));
  }
  return 1;
}

}  // namespace zx::ferry
