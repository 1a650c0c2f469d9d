#include "floppy/dos_keys.h"

namespace zx::floppy {

std::optional<char> DosKeys::read_key_no_echo() {
  if (scan_code_) {
    char code = *scan_code_;
    scan_code_.reset();
    return code;
  }
  console::Key key = next_();
  if (key.end_of_input) return std::nullopt;
  if (key.ascii != 0) return static_cast<char>(key.ascii);
  // An extended key; a sequence the console knows no scan code for gives the 0 alone.
  if (key.scan != 0) scan_code_ = static_cast<char>(key.scan);
  return '\0';
}

}  // namespace zx::floppy
