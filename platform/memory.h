// The memory budget: how much a program may take for its large buffers, as DOS's
// "largest free memory block" told the original programs. Large by default; tests set
// it small so that the paths for too little memory run. The variable
// ZXFERRY_MEMORY_BUDGET (a byte count) sets it for a whole program run; it exists for
// the suite's own tests.
#pragma once

#include <cstddef>

namespace zx::platform {

std::size_t memory_budget();
void set_memory_budget(std::size_t bytes);

// Takes bytes from the budget; false when fewer are left. release_memory returns them.
bool reserve_memory(std::size_t bytes);
void release_memory(std::size_t bytes);
std::size_t memory_left();

}  // namespace zx::platform
