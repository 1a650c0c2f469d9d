#include "platform/interrupt.h"

namespace zx::platform {

namespace {
volatile std::sig_atomic_t break_flag = 0;
extern "C" void on_break(int) { break_flag = 1; }
}  // namespace

void install_break_handler() {
  struct sigaction action {};
  action.sa_handler = on_break;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
}

bool break_requested() { return break_flag != 0; }
void clear_break() { break_flag = 0; }
void request_break() { break_flag = 1; }

}  // namespace zx::platform
