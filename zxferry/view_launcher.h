// `zxferry view ARGS...` and `zxferry play ARGS...` run the viewer program that lies
// beside this one (the zxferry-view package installs it there): it opens a window or the
// sound device, and so needs SDL, which the zxferry package does not bring. The
// arguments are passed on as they are, without a shell.
#pragma once

namespace zx::ferry {

// Replaces the process by the viewer with argv[2...]; returns 1 (with a message) only
// when the viewer cannot be run.
int run_view(int argc, char** argv);
// The same for the player: the viewer with --play and argv[2...].
int run_play(int argc, char** argv);

}  // namespace zx::ferry
