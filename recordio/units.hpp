// Units, files and the fatal report: the bottom of the record layer.
//
// Names with a doubled underscore (f__fatal, f__units, ...) are formally reserved in C++. They
// are kept on purpose: they mark the layer's internal routines and state, and they are the names
// the rest of the program and its documentation use.
//
// The layer is single-threaded by design: its state (state.hpp) is one process-wide instance, and
// one statement runs at a time. Only the signal handlers, which end the process, run beside it.
#pragma once

#include <signal.h>

#include <cstddef>

#include "recordio/state.hpp"
#include "recordio/stream.hpp"

namespace recordio {

/// The standard units.
inline constexpr int kErrUnit = 0;
inline constexpr int kInUnit = 5;
inline constexpr int kOutUnit = 6;

/// The layer's own error codes that this program can meet.
enum ErrorCode : int {
  kErrEof = -1,
  kErrFormat = 100,     ///< "error in format": a layout the layer cannot walk
  kErrNullName = 107,   ///< "null file name"
  kErrTruncate = 111,   ///< "truncation failed in endfile"
  kErrListInput = 112,  ///< "incomprehensible list input"
  kErrNoSpace = 113,    ///< "out of free space"
  kErrCantWrite = 127,  ///< "can't write file"
};

/// Marks the layer initialised and connects units 0 (error), 5 (input) and 6 (output).
void f_init();
/// Initialises the layer if that has not been done.
inline void f_init_if_needed() {
  if (!f__init.initialised) f_init();
}

/// Connects `unit` to the file named by the blank-padded field `name` of `len` characters.
/// Status "old" (first letter o/O): the file must exist and is never created or emptied;
/// "unknown": created when missing. Does not return on failure: ends the process with the fatal
/// report (107 for an empty name, the system's error number otherwise, context "open").
void f_open(int unit, const char* name, std::size_t len, const char* status);

/// Disconnects `unit`, keeping its file: hands over waiting records, cuts a rewritten file after
/// them (t_runc) and closes it. Units 100 and above are ignored. Does not return on failure.
void f_clos(int unit);

/// Cuts the file of `unit` at its current position when it is longer. Returns 0 or the error
/// number of a failed cut (the caller reports it as 111 "endfile").
[[nodiscard]] int t_runc(Unit& unit);

/// Closes units 0 to 99 at process exit, the first time only, ignoring errors. Uses only
/// async-signal-safe calls, so that the signal handlers can run it too.
void f_exit();

/// The fatal report: the message line for `code` and `context`, the state of the latest
/// statement, then the end of the process by abort. Does not return.
[[noreturn]] void f__fatal(int code, const char* context);

/// Writes `message` and a line end on the error stream and ends the process: kill 0 with exit
/// status 1, kill 1 by abort; all units are closed first. Async-signal-safe. Does not return.
[[noreturn]] void sig_die(const char* message, int kill);

/// Copies the blank-padded field [field, field+len) into `result` (room for len+1) without its
/// trailing blanks, and terminates it. Returns the trimmed length.
std::size_t g_char(const char* field, std::size_t len, char* result);

/// Makes `unit` writable for a write statement; fails with 127 and `context` when it cannot be.
void f__switch_to_writing(Unit& unit, const char* context);

namespace detail {
/// The final ending of the process after a fatal report or a signal message. The program never
/// sets it: by default kill 0 ends with exit status 1 and kill 1 aborts. A test harness (a fuzzer)
/// may install a replacement, which must not return (it throws or jumps back into the harness);
/// everything before the ending, the report and the closing of all units, happens as usual.
using ProcessEnding = void (*)(int kill);
void set_process_ending(ProcessEnding ending);
}  // namespace detail

/// Stores the process arguments (the program takes none; they are kept only as given).
void f_setarg(int argc, char** argv);

}  // namespace recordio
