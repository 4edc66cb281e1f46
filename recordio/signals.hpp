// Signal handling: the four signals that end the process in an orderly way, and the guard that
// keeps them out while the layer changes state that their handlers read.
#pragma once

#include <signal.h>

namespace recordio {

/// Installs the handlers: floating-point exception and abort end the process by abort, interrupt
/// and termination request with exit status 1; each prints its message line and closes all units
/// first. An interrupt that was ignored when the process started stays ignored.
void f_setsig();

/// Handler of the floating-point exception: "Floating Exception", then abort.
void sigfdie(int);
/// Handler of the abort signal: "IOT Trap", then abort.
void sigidie(int);
/// Handler of the interrupt: "Interrupt", then exit status 1.
void sigindie(int);
/// Handler of the termination request: "Killed", then exit status 1.
void sigtdie(int);

/// Blocks the handled signals for its lifetime and restores the previous mask. Sections under it
/// must not wait for anything but the system call they protect.
class SignalBlock {
 public:
  SignalBlock();
  ~SignalBlock();
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

 private:
  sigset_t old_;
};

}  // namespace recordio
