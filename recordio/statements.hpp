// Record statements: every read or write is one statement on a unit that starts, transfers its
// items one at a time, and ends; its end ends the record. Nothing of a written record reaches the
// unit's stream before its statement ends.
//
// Every function here returns only on success: a failure ends the process with the fatal report.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recordio/state.hpp"
#include "recordio/stream.hpp"

namespace recordio {

/// Record limit of list-style writes: an item that would reach it starts a new record.
inline constexpr std::size_t kListRecordLimit = 80;

// List-style write (console lines).
/// Starts a list-style write on `unit`; 127 "list output start" if the unit cannot be written.
void s_wsle(int unit);
/// Text item: one blank first when it starts a record, then the characters unchanged.
void do_lio(const char* text, std::size_t len);
/// Real item, in nine-digit general form.
void do_lio(float value);
/// Integer item: one blank, the sign when negative, the digits.
void do_lio(std::int32_t value);
/// Ends the statement: the record and its line end go to the unit.
void e_wsle();

// Free-format read.
/// Starts a free-format read on `unit`; -1 "read start" when the unit has met its end.
void s_rsle(int unit);
/// Reads one single-precision item; a null leaves it unchanged.
void do_lio(float* item);
/// Reads items[0, count) in order, exactly as `count` single-item reads would (an implied list).
void do_lio(float* items, std::size_t count);
/// Ends the statement: the rest of the record, line end included, is discarded.
void e_rsle();

// Layout read.
/// Starts a layout read on `unit` with the layout text (kept for the fatal report).
void s_rsfe(int unit, const char* layout);
/// Reads a text item of `len` characters, padded with blanks when its record ends first;
/// -1 "fmt" when the stream ends first.
void do_fio(char* field, std::size_t len);
/// Ends the statement: the rest of the record is discarded; at the end of the stream the unit is
/// marked ended. Returns -1 then, 0 otherwise.
[[nodiscard]] int e_rsfe();

// Layout write.
/// Starts a layout write on `unit`; 127 "write start" if the unit cannot be written.
void s_wsfe(int unit, const char* layout);
/// Edits one real item under the next field of the layout (literals before it are written).
void do_fio(float value);
/// Ends the statement: trailing literals, then the record and its line end go to the unit.
void e_wsfe();

/// Appends the line end and hands the record to the unit's stream; a refused hand-over ends the
/// process with the report "write" and the system's error text.
void f__putbuf();

namespace detail {
/// The end of the stream (or a read error) met by t_getc.
int t_getc_end();
}  // namespace detail

/// Next character of the running statement's unit, line end included; kEof at the end of the
/// stream, which marks the unit ended. A read error ends the process (system error, "list in").
inline int t_getc() {
  int c = detail::f__cf->getc();
  return c != kEof ? c : detail::t_getc_end();
}
/// Pushes back the character t_getc just returned.
inline void t_ungetc(int c) {
  detail::f__cf->ungetc(c);
}

/// Like t_getc, but a line end is not consumed: it is returned again each time.
int x_getc();

}  // namespace recordio
