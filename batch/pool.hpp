// A fixed pool of worker threads over a numbered list of work: each worker takes the next index
// from one shared counter, so no two workers ever hold the same item and the items are started
// in order. Workers share nothing else; where results go is the caller's business. With one worker
// there is no thread at all: the calling thread does the work as it waits (help, join), which
// spares a thread's start and its memory, and keeps one job's buffers warm in one cache.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace batch {

/// The number of CPUs this process may run on (at least 1).
unsigned available_cpus();

class WorkerPool {
 public:
  /// Called with an item's index and the worker's number (0 .. workers - 1).
  using Work = std::function<void(std::size_t index, unsigned worker)>;

  /// Starts min(jobs, count) workers (at least one) running `work` over [0, count). When that is
  /// one worker, or the system gives no thread, none is started: the calling thread is worker 0
  /// and does the work in help() and join(). When the system gives fewer threads, fewer work.
  WorkerPool(std::size_t count, unsigned jobs, Work work);
  /// Waits for the workers.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  unsigned workers() const { return static_cast<unsigned>(threads_.size()); }
  /// No item is started after this; items already started run to their end.
  void stop() { stopped_.store(true, std::memory_order_relaxed); }
  /// Waits until every worker has ended; without threads, does the items left (until stop()).
  void join();
  /// Without threads, does the next item on the calling thread and returns true; returns false
  /// when there are threads (they do the work) or no item is left.
  bool help();

 private:
  void run(unsigned worker);

  std::size_t count_;
  Work work_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stopped_{false};
  std::vector<std::thread> threads_;
  bool here_ = false;  ///< no threads: the calling thread works
};

}  // namespace batch
