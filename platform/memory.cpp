#include "platform/memory.h"

#include <atomic>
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

// Threads that convert files at once take from the one budget: both counts are atomic,
// and a reservation is taken by compare-and-swap, so that no two can take the same bytes.
struct Budget {
  std::atomic<std::size_t> total{initial_budget()};
  std::atomic<std::size_t> used{0};
};

Budget& budget() {
  static Budget instance;
  return instance;
}

}  // namespace

std::size_t memory_budget() { return budget().total.load(); }

void set_memory_budget(std::size_t bytes) {
  budget().total.store(bytes);
  budget().used.store(0);
}

bool reserve_memory(std::size_t bytes) {
  Budget& b = budget();
  const std::size_t total = b.total.load();
  std::size_t used = b.used.load();
  do {
    if (used > total || bytes > total - used) return false;
  } while (!b.used.compare_exchange_weak(used, used + bytes));
  return true;
}

void release_memory(std::size_t bytes) {
  Budget& b = budget();
  std::size_t used = b.used.load();
  while (!b.used.compare_exchange_weak(used, bytes > used ? 0 : used - bytes)) {
  }
}

std::size_t memory_left() {
  const Budget& b = budget();
  const std::size_t total = b.total.load();
  const std::size_t used = b.used.load();
  return used >= total ? 0 : total - used;
}

}  // namespace zx::platform
