// mosella: turns PCX pictures into ZX Spectrum screens, interactively, in a window.
//
// The whole dialogue (start number, file list, mode question, working screen) and every
// message a user recovers from happen in the window; the terminal it was started from
// only gets the banner and, when the program ends on one, the I/O error report.
#include <memory>

#include "pcx/mosella_app.h"
#include "platform/console.h"
#include "platform/display/sdl_window.h"
#include "platform/io_error.h"

int main() {
  zx::console::write("mosella: Graphics convertor IBM PC to ZX Spectrum (zxferry)\n");
  zx::console::flush();
  zx::display::Display display;
  auto window = zx::display::SdlWindow::open(display, "mosella");
  if (!window.ok()) {
    zx::console::write_error("mosella: cannot open a window: " + window.error() + "\n");
    return 1;
  }
  zx::pcx::Stop stop = zx::pcx::Mosella(display, **window).run();
  window->reset();  // the window goes before the program's last words
  if (stop.error) zx::platform::io_error_exit(*stop.error, stop.name);
  return stop.status;
}
