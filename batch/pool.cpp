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
  if (n == 1) {
    here_ = true;
    return;
  }
  threads_.reserve(n);
  try {
    for (unsigned w = 0; w < n; ++w) threads_.emplace_back([this, w] { run(w); });
  } catch (const std::system_error&) {
    // No thread to be had (no memory for its stack, a limit on processes): the workers started
    // do the work; without any, the calling thread does it.
    if (threads_.empty()) here_ = true;
  }
}

WorkerPool::~WorkerPool() {
  join();
}

void WorkerPool::join() {
  if (here_) run(0);
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
}

bool WorkerPool::help() {
  if (!here_ || stopped_.load(std::memory_order_relaxed)) return false;
  const std::size_t index = next_.fetch_add(1, std::memory_order_relaxed);
  if (index >= count_) return false;
  work_(index, 0);
  return true;
}

void WorkerPool::run(unsigned worker) {
  while (!stopped_.load(std::memory_order_relaxed)) {
    std::size_t index = next_.fetch_add(1, std::memory_order_relaxed);
    if (index >= count_) return;
    work_(index, worker);
  }
}

}  // namespace batch
