/*
 * Supplies the signal list and the not-ignored subset that the replacement code installs its
 * cleanup handlers for. ending_signals builds the list fresh on each call.
 * add_ending_signals_not_ignored queries each of those signals in turn.
 */
#include "files/signals.hpp"

#include <algorithm>

namespace files {

std::vector<int> ending_signals() {
  std::vector<int> signals = {
      SIGHUP,    SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGTERM, SIGVTALRM, SIGPROF, SIGXCPU,
#ifdef SIGIO
      SIGIO,
#endif
#ifdef SIGPWR
      SIGPWR,
#endif
#ifdef SIGSTKFLT
      SIGSTKFLT,
#endif
  };
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  // The C library keeps the first few for itself and moves SIGRTMIN past them.
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) signals.push_back(sig);
#endif
  // Sorting and then unique leave each value once, even where two listed names share a number on a
  // platform.
  std::sort(signals.begin(), signals.end());
  signals.erase(std::unique(signals.begin(), signals.end()), signals.end());
  return signals;
}

int add_ending_signals_not_ignored(sigset_t& set) {
  sigemptyset(&set);
  int count = 0;
  for (int sig : ending_signals()) {
    struct sigaction current {};
    // A null new action only reads the current one; a signal whose query fails is left out of the
    // set and the count.
    if (::sigaction(sig, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
      sigaddset(&set, sig);
      ++count;
    }
  }
  return count;
}

}  // namespace files
