// `zxferry view ARGS...` runs the viewer program that lies beside this one (the
// zxferry-view package installs it there): it opens a window, and so needs SDL, which the
// zxferry package does not bring. Its arguments are passed on as they are, without a shell.
#pragma once

namespace zx::ferry {

// Replaces the process by the viewer with argv[2...]; returns 1 (with a message) only
// when the viewer cannot be run.
int run_view(int argc, char** argv);

}  // namespace zx::ferry
