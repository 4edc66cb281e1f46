#include "recordio/signals.hpp"

#include "recordio/units.hpp"

namespace recordio {
namespace {

// The handled signals, their handlers and how each ends the process.
struct HandledSignal {
  int signal;
  void (*handler)(int);
};
constexpr HandledSignal kHandled[] = {
    {SIGFPE, sigfdie},
    {SIGABRT, sigidie},
    {SIGINT, sigindie},
    {SIGTERM, sigtdie},
};

sigset_t handled_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const HandledSignal& h : kHandled) sigaddset(&set, h.signal);
  return set;
}

// Signals that do not end the process by default (they stop it, continue it or are discarded),
// those that cannot be blocked, and the faults of the program itself, which the system delivers
// at once even when they are blocked (a blocked fault would only bypass a diagnostic's handler).
constexpr int kNotHeldForFiles[] = {
    SIGCHLD, SIGCONT, SIGURG,  SIGWINCH, SIGTSTP, SIGTTIN, SIGTTOU,
    SIGKILL, SIGSTOP, SIGSEGV, SIGBUS,   SIGILL,  SIGTRAP, SIGSYS,
};

sigset_t ending_set() {
  sigset_t set;
  sigfillset(&set);
  for (int s : kNotHeldForFiles) sigdelset(&set, s);
  return set;
}

// Made once at start-up: a signal handler may build a block, and must find them ready.
const sigset_t kHandledSet = handled_set();
const sigset_t kEndingSet = ending_set();

}  // namespace

SignalBlock::SignalBlock(Held held) {
  sigprocmask(SIG_BLOCK, held == Held::handled ? &kHandledSet : &kEndingSet, &old_);
}

sigset_t SignalBlock::waiting_mask() const {
  sigset_t mask = old_;
  for (const HandledSignal& h : kHandled) sigdelset(&mask, h.signal);
  return mask;
}

SignalBlock::~SignalBlock() {
  sigprocmask(SIG_SETMASK, &old_, nullptr);
}

void sigfdie(int) {
  sig_die("Floating Exception", 1);
}
void sigidie(int) {
  sig_die("IOT Trap", 1);
}
void sigindie(int) {
  sig_die("Interrupt", 0);
}
void sigtdie(int) {
  sig_die("Killed", 0);
}

void f_setsig() {
  // While one handler runs, the others wait: each of them ends the process.
  const sigset_t& mask = kHandledSet;
  for (const HandledSignal& h : kHandled) {
    // A process started with the interrupt ignored (in the background of a shell) keeps it so;
    // looking first leaves no moment in which the interrupt is handled.
    struct sigaction old {};
    sigaction(h.signal, nullptr, &old);
    if (h.signal == SIGINT && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = h.handler;
    sa.sa_mask = mask;
    sigaction(h.signal, &sa, nullptr);
  }
  // A file that reaches the process's size limit would otherwise end the process in the middle
  // of a write, leaving part of a record behind. Ignored, the refused write is reported like any
  // other and the file keeps only whole records.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace recordio
