#include "batch/interrupts.hpp"

#include <pthread.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace batch {

namespace {

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

Interrupts::Interrupts(std::function<void()> on_signal) : on_signal_(std::move(on_signal)) {
  sigemptyset(&set_);
  for (int sig : kInterrupts) {
    struct sigaction current;
    if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
      sigaddset(&set_, sig);
    }
  }
  pthread_sigmask(SIG_BLOCK, &set_, &previous_mask_);
  waiter_ = std::thread([this] { wait(); });
}

Interrupts::~Interrupts() {
  done_.store(true);
  waiter_.join();
  // A signal taken after the run last looked still ends the process by it.
  if (received_.load() != 0) end_by_signal();
  pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
}

void Interrupts::wait() {
  // Waits in slices so that the destructor's request to end is seen without a signal.
  const timespec slice{0, 50'000'000};
  while (!done_.load()) {
    int sig = sigtimedwait(&set_, nullptr, &slice);
    if (sig > 0) {
      if (received_.exchange(sig) == 0) on_signal_();
    }
  }
}

void Interrupts::end_by_signal() {
  int sig = received_.load();
  if (sig == 0) sig = SIGTERM;
  done_.store(true);
  if (waiter_.joinable()) waiter_.join();
  signal(sig, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(sig);
  std::abort();  // not reached: the default action of an interrupt ends the process
}

}  // namespace batch
