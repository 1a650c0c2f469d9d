// floskar: TR-DOS diskettes in a PC floppy drive to TRD image files and back.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include "floppy/dos_keys.h"
#include "floppy/floskar_run.h"
#include "floppy/linux_diskette.h"
#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/program.h"

namespace {

// One key from standard input as the console reads it: raw and unechoed on a terminal,
// whose escape sequences become the DOS scan codes of their keys; bytes as they come
// otherwise (there the line ends of typed answers are passed over). Ctrl-C while the
// prompt waits ends the wait with no key, which the prompt takes as Abort.
zx::console::Key next_key() {
  zx::console::RawKeyboard raw;
  const bool terminal = zx::console::input_is_terminal();
  for (;;) {
    pollfd waiting{STDIN_FILENO, POLLIN, 0};
    if (::poll(&waiting, 1, -1) < 0) {
      if (errno == EINTR && !zx::platform::break_requested()) continue;
      return zx::console::Key{0, 0, true};
    }
    zx::console::Key key = raw.read_key();
    if (!key.end_of_input && !terminal && (key.ascii == '\n' || key.ascii == '\r')) continue;
    return key;
  }
}

// Standard output through the console, so that a failed write is seen and reported at
// the end as for every program of the suite.
class ConsoleOutput : public std::streambuf {
 protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) {
      char byte = static_cast<char>(c);
      zx::console::write(std::string_view(&byte, 1));
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    zx::console::write(std::string_view(text, static_cast<std::size_t>(count)));
    return count;
  }
  int sync() override {
    zx::console::flush();
    return 0;
  }
};

}  // namespace

int main(int argc, char** argv) {
  zx::platform::start_program();
  // Ctrl-Break only sets a flag; the disposition before it comes back at the end.
  struct sigaction previous {};
  sigaction(SIGINT, nullptr, &previous);
  zx::platform::install_break_handler();

  std::vector<std::string> args(argv + 1, argv + argc);
  zx::floppy::LinuxDiskette diskette;
  ConsoleOutput console_output;
  std::ostream out(&console_output);
  zx::floppy::Streams streams(out, std::cerr);
  zx::floppy::DosKeys keys(next_key);
  zx::floppy::FloskarConsole console{streams, keys, zx::platform::break_requested};
  int status = zx::floppy::run_floskar(args, diskette, console);
  // The BIOS status cannot say why a device would not open (permissions, most often).
  if (status != zx::floppy::kFloskarDone && !diskette.open_failure().empty())
    std::cerr << "floskar: " << diskette.open_failure() << "\n";

  sigaction(SIGINT, &previous, nullptr);
  return status;
}
