#include "batch/pool.hpp"

#include <sched.h>

#include <algorithm>
#include <system_error>

namespace batch {

unsigned available_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

WorkerPool::WorkerPool(std::size_t count, unsigned jobs, Work work)
    : count_(count), work_(std::move(work)) {
  std::size_t n = std::max<std::size_t>(1, std::min<std::size_t>(jobs, count));
  threads_.reserve(n);
  try {
    for (unsigned w = 0; w < n; ++w) threads_.emplace_back([this, w] { run(w); });
  } catch (const std::system_error&) {
    // No thread to be had (no memory for its stack, a limit on processes): the workers started
    // do the work; without any, the calling thread does it all here.
    if (threads_.empty()) run(0);
  }
}

WorkerPool::~WorkerPool() {
  join();
}

void WorkerPool::join() {
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
}

void WorkerPool::run(unsigned worker) {
  while (!stopped_.load(std::memory_order_relaxed)) {
    std::size_t index = next_.fetch_add(1, std::memory_order_relaxed);
    if (index >= count_) return;
    work_(index, worker);
  }
}

}  // namespace batch
