#include "batch/interrupts.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "files/signals.hpp"

namespace batch {

Interrupts::Interrupts(std::function<void()> on_signal) : on_signal_(std::move(on_signal)) {
  files::add_ending_signals_not_ignored(set_);
  for (int sig : files::ending_signals()) {
    if (sigismember(&set_, sig) == 1) {
      wake_ = sig;
      break;
    }
  }
  pthread_sigmask(SIG_BLOCK, &set_, &previous_mask_);
  if (wake_ != 0) waiter_ = std::thread([this] { wait(); });
}

Interrupts::~Interrupts() {
  stop_waiting();
  // A signal taken after the run last looked still ends the process by it.
  if (received_.load() != 0) end_by_signal();
  pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
}

void Interrupts::wait() {
  for (;;) {
    siginfo_t info;
    int sig = sigwaitinfo(&set_, &info);
    if (sig <= 0) continue;  // EINTR
    // The wake-up from stop_waiting(): sent to this thread by this process. A signal sent to one
    // thread shows as SI_TKILL on most kernels, as SI_USER on some: either must end the wait, or
    // the run would hang at its end.
    if (done_.load() && (info.si_code == SI_TKILL || info.si_code == SI_USER) &&
        info.si_pid == getpid()) {
      return;
    }
    if (received_.exchange(sig) == 0) on_signal_();
  }
}

void Interrupts::stop_waiting() {
  if (!waiter_.joinable()) return;
  done_.store(true);
  pthread_kill(waiter_.native_handle(), wake_);
  waiter_.join();
}

void Interrupts::end_by_signal() {
  int sig = received_.load();
  if (sig == 0) sig = SIGTERM;
  stop_waiting();
  signal(sig, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(sig);
  std::abort();  // not reached: the default action of an interrupt ends the process
}

}  // namespace batch
