// The signals after which the named-file form tidies up before it ends: every signal that can be
// caught, comes from outside the program and ends it by default (an interrupt, a hang-up, a
// termination, a quit, the user signals, the timers, the CPU limit, the real-time signals).
// The faults of the program itself (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS)
// are left to their default action: catching them would run tidying code in a process whose state
// is no longer known. SIGPIPE and SIGXFSZ are not here either: the named-file form ignores them
// and reports the failed write instead.
#pragma once

#include <signal.h>

#include <vector>

namespace files {

/// The signals above, each once, in increasing order.
std::vector<int> ending_signals();

/// `set` emptied, then filled with those of ending_signals() that are not ignored now (a signal
/// ignored when the program started stays ignored). Returns how many it holds.
int add_ending_signals_not_ignored(sigset_t& set);

}  // namespace files
