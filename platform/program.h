// Where every program meets the operating system at its start and at its ends.
//
// Each main calls start_program() first. From then on:
//  - SIGXFSZ is ignored: a write past the file-size limit fails like any other write,
//    and the program gives its own message and status for it instead of dying silently;
//  - a standard stream that was closed when the program started is held by a stand-in
//    that cannot be written, so no file the program opens takes its number (a listing
//    would land in an output file) and a write to it fails as it should;
//  - the console is an output too: when anything written to standard output could not
//    be written (closed, a full disk, /dev/full), the program says so once on standard
//    error ("NAME: write error on standard output: TEXT") and ends with status 101,
//    unless it already ends with an error status. This holds at every end: a return
//    from main and std::exit alike. A program whose own convention gives another status
//    for a failed output (the zxferry command: 1) passes it to start_program.
#pragma once

#include <functional>
#include <string>

namespace zx::platform {

constexpr int kFailedConsoleStatus = 101;
void start_program();
void start_program(int failed_console_status);

// For output written to standard output past the C streams (write(2) on descriptor 1):
// a failed write is noted here, so that the check at the end reports it like any other.
void note_standard_output_error(int error);

// The check made at every end, for programs and tests that end otherwise: the status
// the program ends with, given the status it meant to end with.
int console_checked_status(int status);

// A temporary file that a signal must not leave behind: SIGTERM and SIGHUP (and SIGINT,
// unless the program handles Ctrl-Break itself) remove it before the program ends by
// that signal. forget_on_signal is called once the file is renamed or removed.
// Several threads may register files at once.
void remove_on_signal(const std::string& path);
void forget_on_signal(const std::string& path);
// Creates a temporary file through create (an open(2) of path: a descriptor, or -1 with
// errno set) and registers it for removal in one step that the signal handler never
// comes between: the handler waits until no thread is inside it, and once a signal has
// come no thread creates another file (-1, errno EINTR). Where every place for a name is
// taken by other threads' files, it waits until one is free.
int create_removed_on_signal(const std::string& path, const std::function<int()>& create);
// Installs the handlers now, before any thread starts (remove_on_signal does it otherwise
// on its first call).
void prepare_removal_on_signal();

}  // namespace zx::platform
