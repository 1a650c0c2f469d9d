// floskar: a whole TR-DOS diskette into a TRD image file, or a TRD image back onto a
// TR-DOS diskette of the same geometry, cylinder by cylinder.
//
//   floskar DRIVE: FILE    diskette to file
//   floskar FILE DRIVE:    file to diskette
//
// The program's whole sequence runs here against a diskette service, so that tests
// drive it in-process with a simulated drive; floskar.cpp hands it the real one.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "floppy/diskette.h"
#include "floppy/layer.h"

namespace zx::floppy {

enum FloskarStatus : int {
  kFloskarDone = 0,
  kFloskarSyntax = 1,
  kFloskarNoDrive = 3,
  kFloskarNoMemory = 4,
  kFloskarCannotOpen = 6,
  kFloskarDiskFull = 7,
  kFloskarFixedDisk = 8,
  kFloskarNotAnImage = 9,
  kFloskarGeometry = 11,
  kFloskarReadFailed = 12,
  kFloskarWriteFailed = 13,
  kFloskarNotTrdos = 14,
  kFloskarBreak = 128,
  kFloskarAbort = 255,
};

struct FloskarConsole {
  Streams& streams;
  PromptKeys& keys;          // answers to the Abort/Retry/Ignore prompt
  std::function<bool()> break_requested;  // Ctrl-Break was pressed (polled between cylinders)
};

// args are the command-line arguments after the program name. Returns the exit status.
// Every end of the run restores the BIOS parameter table and, when a diskette was being
// copied to a file, leaves no partial image behind.
int run_floskar(const std::vector<std::string>& args, Diskette& diskette, const FloskarConsole& console);

}  // namespace zx::floppy
