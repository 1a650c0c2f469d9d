#include "zxferry/batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace zx::ferry {

unsigned default_threads() { return std::max(1u, std::thread::hardware_concurrency()); }

void run_in_order(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& job,
                  const std::function<void(std::size_t)>& deliver,
                  const std::function<void(std::size_t, std::size_t)>& progress) {
  if (threads == 0) threads = default_threads();
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(count, 1)));
  std::vector<char> done(count, 0);
  std::mutex mutex;
  std::condition_variable ready;
  std::atomic<std::size_t> next{0};
  std::size_t finished = 0;
  auto worker = [&] {
    for (;;) {
      std::size_t i = next.fetch_add(1);
      if (i >= count) return;
      job(i);
      std::lock_guard<std::mutex> lock(mutex);
      done[i] = 1;
      ++finished;
      ready.notify_one();
    }
  };
  // As many threads as can be started: under a memory or process limit the system may
  // refuse some (std::system_error), and the run goes on with those it has, or on this
  // thread alone when it has none.
  std::vector<std::thread> pool;
  if (threads > 1) {
    try {
      pool.reserve(threads);
      for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
  }
  const bool pooled = !pool.empty();
  for (std::size_t i = 0; i < count; ++i) {
    if (!pooled) {
      job(i);
      finished = i + 1;
    } else {
      std::unique_lock<std::mutex> lock(mutex);
      while (!done[i]) {
        if (ready.wait_for(lock, std::chrono::milliseconds(100)) == std::cv_status::timeout) {
          std::size_t so_far = finished;
          lock.unlock();
          progress(so_far, count);
          lock.lock();
        }
      }
    }
    deliver(i);
    progress(i + 1, count);
  }
  for (std::thread& t : pool) t.join();
}

}  // namespace zx::ferry
