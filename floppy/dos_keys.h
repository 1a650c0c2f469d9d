// The keys of the Abort/Retry/Ignore prompt as DOS function 08h gave them, made from the
// keys the console reads. An ordinary key is its character. An extended key is two
// characters: 0, and at the next read its scan code, so that Up (scan code 72) reads as
// 0 and then H, and never as the bytes of the terminal's escape sequence for it.
#pragma once

#include <functional>
#include <optional>

#include "floppy/layer.h"
#include "platform/console.h"

namespace zx::floppy {

class DosKeys : public PromptKeys {
 public:
  // next waits for one key; end_of_input when none can come.
  using NextKey = std::function<console::Key()>;
  explicit DosKeys(NextKey next) : next_(std::move(next)) {}

  std::optional<char> read_key_no_echo() override;

 private:
  NextKey next_;
  std::optional<char> scan_code_;  // owed by the extended key read last
};

}  // namespace zx::floppy
