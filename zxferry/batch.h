// Many inputs in one run: jobs run on a pool of threads and their results are handed
// back in input order, as soon as every earlier one is done, so output streams in the
// order the inputs were given whatever the finishing order.
#pragma once

#include <cstddef>
#include <functional>

namespace zx::ferry {

// Runs job(i) for i in [0, count) on `threads` threads (0: the number of cores) and calls
// deliver(i) on the calling thread in order 0, 1, 2, ... as results become ready.
// progress(done, count) is called on the calling thread now and then.
void run_in_order(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& job,
                  const std::function<void(std::size_t)>& deliver,
                  const std::function<void(std::size_t, std::size_t)>& progress);

unsigned default_threads();

}  // namespace zx::ferry
