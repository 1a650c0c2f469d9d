#include "tape/error.h"

#include <cstdlib>
#include <string>

#include "platform/console.h"

namespace zx::tape {

void Error(std::string_view message) {
  console::write("\n-- Error: " + std::string(message) + "\n");
  console::flush();
  std::exit(1);
}

}  // namespace zx::tape
