// The record layer's process-wide state, all of it in one object: the unit table, the state of the
// latest statement that the fatal report prints, the running statement's unit and free-format
// state, the record being built, and the last layout compiled. It is constant-initialised, so the
// process starts with it as declared here, and reset_layer brings that back.
//
// The layer is single-threaded by design: one statement runs at a time, and only the signal
// handlers (which end the process) look at this state meanwhile. New code keeps no state here.
//
// The names with a doubled underscore are the layer's own (see units.hpp); they name parts of
// this object.
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>

#include "recordio/layout.hpp"
#include "recordio/scan.hpp"
#include "recordio/stream.hpp"

namespace recordio {

/// Number of units: 0 to 99.
inline constexpr int kUnits = 100;

/// One numbered connection to a stream.
struct Unit {
  bool connected = false;
  Stream stream;          ///< meaningful while connected
  char* name = nullptr;   ///< owned copy, trailing blanks removed; null for the standard units
  bool seekable = false;  ///< the stream is not a terminal
  bool formatted = true;  ///< all I/O of this program is text
  Access access = Access::read_write;
  bool written = false;  ///< the last operation on the unit was a write
  bool ended = false;    ///< a read met the end of the file
};

/// The two flags of the layer itself.
struct IoState {
  bool initialised = false;
  bool in_statement = false;
};

/// How a real item written from one position of the compiled layout reaches its field, when that
/// takes at most a one-character literal (the separator of a table row): w 0 means the general
/// walk of the layout.
struct FieldStep {
  std::uint16_t w = 0;
  std::uint8_t d = 0;
  std::uint8_t ops = 0;  ///< edits taken: the literal, if any, and the field
  char sep = 0;
  bool has_sep = false;
};

/// The record being written: a fixed buffer first, a heap buffer that only grows when a record
/// needs more.
struct RecordBuffer {
  static constexpr std::size_t kFixed = 400;
  char fixed[kFixed] = {};
  char* buf = fixed;
  std::size_t cap = kFixed;
  std::size_t pos = 0;
};

/// The last layout compiled, kept for the statements that follow with the same layout (a table
/// is written with one layout record after record), and the running statement's walk of it.
struct LayoutCache {
  Layout layout = {};
  char text[Layout::kMaxLits + 1] = {};  ///< terminated
  std::size_t text_len = 0;
  bool valid = false;
  std::size_t pc = 0;  ///< position of the running statement in layout.ops
  FieldStep steps[Layout::kMaxOps + 1] = {};
};

/// Everything the layer keeps between calls.
struct LayerState {
  Unit units[kUnits] = {};
  IoState init;
  // The latest statement or open, as the fatal report prints it.
  Unit* curunit = nullptr;       ///< its unit; null before the first
  const char* fmtbuf = nullptr;  ///< layout text of a running layout statement, "list io" after
                                 ///< a list statement started, or null
  std::size_t fmtlen = 0;
  bool reading = false;
  bool sequential = false;
  bool formatted = false;
  bool external = false;
  // The running statement.
  Stream* cf = nullptr;  ///< stream of its unit
  scan::ListState list;  ///< its free-format state
  RecordBuffer record;
  LayoutCache layout;
  // The process.
  volatile sig_atomic_t exit_done = 0;  ///< f_exit has run
  volatile sig_atomic_t ending = 0;     ///< a signal's message or the fatal report is out
  int argc = 0;                         ///< the arguments, stored only
  char** argv = nullptr;
};

namespace detail {
/// The one instance.
extern constinit LayerState layer;

/// Harness only: brings the layer back to its state at process start. Closes the files of the
/// units and frees every buffer and name, then restores `layer` as the process starts with it and
/// the signal mask of the caller to `mask` (the fatal report leaves signals blocked).
void reset_layer(const sigset_t& mask);
}  // namespace detail

// The parts of the state by their names in the layer.

/// The unit table.
inline constexpr Unit (&f__units)[kUnits] = detail::layer.units;
/// Initialised, in a statement.
inline constexpr IoState& f__init = detail::layer.init;
/// Unit of the latest statement or open; null before the first.
inline constexpr Unit*& f__curunit = detail::layer.curunit;
/// Layout text of the running layout statement, or "list io" after a list statement started;
/// null when none is remembered.
inline constexpr const char*& f__fmtbuf = detail::layer.fmtbuf;
inline constexpr std::size_t& f__fmtlen = detail::layer.fmtlen;
inline constexpr bool& f__reading = detail::layer.reading;
inline constexpr bool& f__sequential = detail::layer.sequential;
inline constexpr bool& f__formatted = detail::layer.formatted;
inline constexpr bool& f__external = detail::layer.external;
/// State of the running free-format statement; cleared by its start (s_rsle).
inline constexpr scan::ListState& f__list = detail::layer.list;

namespace detail {
/// Stream of the running statement's unit.
inline constexpr Stream*& f__cf = layer.cf;
}  // namespace detail

}  // namespace recordio
