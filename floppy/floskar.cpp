// floskar: TR-DOS diskettes in a PC floppy drive to TRD image files and back.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "floppy/floskar_run.h"
#include "floppy/linux_diskette.h"
#include "platform/console.h"
#include "platform/interrupt.h"

namespace {

// Keys from standard input: raw and unechoed on a terminal, bytes as they come
// otherwise (there the line ends of typed answers are passed over). Ctrl-C while the
// prompt waits ends the wait with no answer, which the prompt takes as Abort.
class TerminalKeys : public zx::floppy::KeySource {
 public:
  std::optional<char> ReadKeyNoEcho() override {
    zx::console::RawKeyboard raw;
    const bool terminal = zx::console::input_is_terminal();
    for (;;) {
      unsigned char byte = 0;
      ssize_t got = ::read(STDIN_FILENO, &byte, 1);
      if (got < 0 && errno == EINTR) {
        if (zx::platform::break_requested()) return std::nullopt;
        continue;
      }
      if (got != 1) return std::nullopt;
      if (!terminal && (byte == '\n' || byte == '\r')) continue;
      return static_cast<char>(byte);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Ctrl-Break only sets a flag; the disposition before it comes back at the end.
  struct sigaction previous {};
  sigaction(SIGINT, nullptr, &previous);
  zx::platform::install_break_handler();

  std::vector<std::string> args(argv + 1, argv + argc);
  zx::floppy::LinuxDiskette diskette;
  zx::floppy::Streams streams(std::cout, std::cerr);
  TerminalKeys keys;
  zx::floppy::FloskarConsole console{streams, keys, zx::platform::break_requested};
  int status = zx::floppy::RunFloskar(args, diskette, console);
  // The BIOS status cannot say why a device would not open (permissions, most often).
  if (status != zx::floppy::kFloskarDone && !diskette.open_failure().empty())
    std::cerr << "floskar: " << diskette.open_failure() << "\n";

  sigaction(SIGINT, &previous, nullptr);
  return status;
}
