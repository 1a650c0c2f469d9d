#include "platform/memory.h"

#include <cstdlib>
#include <cstring>

namespace zx::platform {

namespace {

constexpr std::size_t kDefaultBudget = std::size_t{1} << 32;  // 4 GiB

std::size_t initial_budget() {
  const char* text = std::getenv("ZXFERRY_MEMORY_BUDGET");
  if (text == nullptr || *text == '\0') return kDefaultBudget;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (end == nullptr || *end != '\0') return kDefaultBudget;
  return static_cast<std::size_t>(value);
}

struct Budget {
  std::size_t total = initial_budget();
  std::size_t used = 0;
};

Budget& budget() {
  static Budget instance;
  return instance;
}

}  // namespace

std::size_t memory_budget() { return budget().total; }

void set_memory_budget(std::size_t bytes) {
  budget().total = bytes;
  budget().used = 0;
}

bool reserve_memory(std::size_t bytes) {
  Budget& b = budget();
  if (b.used > b.total || bytes > b.total - b.used) return false;
  b.used += bytes;
  return true;
}

void release_memory(std::size_t bytes) {
  Budget& b = budget();
  b.used = bytes > b.used ? 0 : b.used - bytes;
}

std::size_t memory_left() {
  const Budget& b = budget();
  return b.used >= b.total ? 0 : b.total - b.used;
}

}  // namespace zx::platform
