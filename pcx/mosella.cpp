// mosella: turns PCX pictures into ZX Spectrum screens, interactively, in a window.
//
// The whole dialogue (start number, file list, mode question, working screen) and every
// message a user recovers from happen in the window; the terminal it was started from
// only gets the banner and, when the program ends on one, the I/O error report.
//
// With ZXFERRY_KEYS set the program opens no window: it runs on the display model with
// the keys of that script, as the suite's own checks of the program and its manual page
// run it, and ends when the script has run out.
#include <cstdlib>
#include <memory>

#include "pcx/mosella_app.h"
#include "platform/console.h"
#include "platform/display/sdl_window.h"
#include "platform/io_error.h"
#include "platform/program.h"

int main() {
  zx::platform::start_program();
  zx::console::write("mosella: Graphics convertor IBM PC to ZX Spectrum (zxferry)\n");
  zx::console::flush();
  zx::display::Display display;
  if (const char* script = std::getenv("ZXFERRY_KEYS")) {
    auto keys = zx::pcx::parse_key_script(script);
    if (!keys) {
      zx::console::write_error("mosella: ZXFERRY_KEYS names a key that does not exist\n");
      return 1;
    }
    zx::display::ScriptedKeys scripted;
    for (const zx::display::Key& key : *keys) scripted.key(key);
    zx::pcx::Stop stop = zx::pcx::Mosella(display, scripted).run();
    if (stop.error) zx::platform::io_error_exit(*stop.error, stop.name);
    return stop.status;
  }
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
