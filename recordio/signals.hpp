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

/// The signals a SignalBlock holds off.
enum class Held {
  handled,  ///< the four handled signals: their handlers find the layer's state whole
  ending,   ///< those, and every other signal that ends the process by default (hangup, quit,
            ///< broken pipe, alarms, user signals, limits, real-time signals...): none of them
            ///< can stop a hand-over to a file in the middle of a record
};

/// Blocks the `held` signals for its lifetime and restores the previous mask. Sections under it
/// must not wait for anything but the system call they protect, or wait with waiting_mask() (by
/// ppoll), so that the handled signals can end the process meanwhile.
class SignalBlock {
 public:
  explicit SignalBlock(Held held = Held::handled);
  ~SignalBlock();
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

  /// The mask to wait with: the one before the block, with the handled signals deliverable even
  /// where an enclosing block holds them off.
  sigset_t waiting_mask() const;

 private:
  sigset_t old_;
};

}  // namespace recordio
