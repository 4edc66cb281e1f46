// Interrupts during a run over many files, taken as a request to stop rather than handled
// asynchronously: the interrupt signals are blocked in every thread and one thread waits for
// them, so the workers can finish or drop what they hold and the run can tidy up with ordinary
// code before it ends by the same signal.
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

namespace batch {

class Interrupts {
 public:
  /// Blocks the signals of files/signals.hpp in the calling thread (threads it starts later inherit
  /// that), except those ignored at start, which stay ignored; then waits for them on a thread
  /// of its own and calls `on_signal` there with the first one that arrives.
  explicit Interrupts(std::function<void()> on_signal);
  /// Ends the waiting thread and unblocks the signals; when a signal arrived, ends the process
  /// by it instead.
  ~Interrupts();
  Interrupts(const Interrupts&) = delete;
  Interrupts& operator=(const Interrupts&) = delete;

  /// The signal that arrived, or 0.
  int received() const { return received_.load(); }
  /// Ends the process by the signal that arrived, with its default action.
  [[noreturn]] void end_by_signal();

 private:
  void wait();
  /// Wakes the waiting thread with a signal of its set sent to it alone, and joins it.
  void stop_waiting();

  sigset_t set_;
  sigset_t previous_mask_;
  int wake_ = 0;  ///< a signal of the set, for waking the waiting thread; 0 when none
  std::function<void()> on_signal_;
  std::atomic<int> received_{0};
  std::atomic<bool> done_{false};
  std::thread waiter_;
};

}  // namespace batch
