#include "recordio/statements.hpp"

#include <errno.h>

#include <cstdlib>
#include <cstring>

#include "recordio/field_edit.hpp"
#include "recordio/free_format.hpp"
#include "recordio/layout.hpp"
#include "recordio/state.hpp"
#include "recordio/units.hpp"

namespace recordio {

using detail::f__cf;

namespace {

constexpr char kListIo[] = "list io";
constexpr std::size_t kFirstHeapRecord = 1024;

// The record being written and the layout cache, by their short names.
constexpr char (&fixed_record)[RecordBuffer::kFixed] = detail::layer.record.fixed;
constexpr char*& f__buf = detail::layer.record.buf;
constexpr std::size_t& f__bufcap = detail::layer.record.cap;
constexpr std::size_t& f__recpos = detail::layer.record.pos;
constexpr Layout& layout = detail::layer.layout.layout;
constexpr char (&layout_text)[Layout::kMaxLits + 1] = detail::layer.layout.text;
constexpr std::size_t& layout_text_len = detail::layer.layout.text_len;
constexpr bool& layout_valid = detail::layer.layout.valid;
constexpr std::size_t& layout_pc = detail::layer.layout.pc;
constexpr FieldStep (&field_steps)[Layout::kMaxOps + 1] = detail::layer.layout.steps;

void make_field_steps() {
  for (std::size_t i = 0; i <= layout.nops; ++i) {
    FieldStep step;
    std::size_t j = i;
    if (j < layout.nops && layout.ops[j].kind == LayoutOp::literal && layout.ops[j].lit_len == 1) {
      step.sep = layout.lits[layout.ops[j].lit_off];
      step.has_sep = true;
      ++j;
    }
    if (j < layout.nops && layout.ops[j].kind == LayoutOp::fixed_field) {
      step.w = layout.ops[j].w;
      step.d = static_cast<std::uint8_t>(layout.ops[j].d);
      step.ops = static_cast<std::uint8_t>(j + 1 - i);
    }
    field_steps[i] = step;
  }
}

// Grows the record buffer to hold n more bytes.
[[gnu::noinline]] void grow_record(std::size_t n) {
  std::size_t need = f__recpos + n;
  std::size_t cap = f__buf == fixed_record ? kFirstHeapRecord : f__bufcap * 2;
  while (cap < need) cap *= 2;
  char* grown;
  if (f__buf == fixed_record) {
    grown = static_cast<char*>(std::malloc(cap));
    if (grown != nullptr) std::memcpy(grown, fixed_record, f__recpos);
  } else {
    grown = static_cast<char*>(std::realloc(f__buf, cap));
  }
  if (grown == nullptr) f__fatal(kErrNoSpace, "malloc failure");
  f__buf = grown;
  f__bufcap = cap;
}

// Every edit of a record checks for room: the check stays inline, the growth does not.
inline void ensure_room(std::size_t n) {
  if (f__recpos + n > f__bufcap) grow_record(n);
}

void put(const char* p, std::size_t n) {
  ensure_room(n);
  std::memcpy(f__buf + f__recpos, p, n);
  f__recpos += n;
}

void put_blanks(std::size_t n) {
  ensure_room(n);
  std::memset(f__buf + f__recpos, ' ', n);
  f__recpos += n;
}

Unit& start(int unit, bool reading, const char* fmt, std::size_t fmtlen) {
  f_init_if_needed();
  Unit& u = f__units[unit];
  f__init.in_statement = true;
  f__curunit = &u;
  f__reading = reading;
  f__sequential = true;
  f__formatted = true;
  f__external = true;
  f__fmtbuf = fmt;
  f__fmtlen = fmtlen;
  return u;
}

void begin_read(Unit& u) {
  if (!u.connected) f__fatal(EBADF, "read start");
  if (u.written) {
    if (int err = u.stream.flush(); err != 0) f__fatal(err, "write");
    u.written = false;
  }
  if (u.ended) f__fatal(kErrEof, "read start");
  f__cf = &u.stream;
}

void begin_write(Unit& u, const char* context) {
  if (!u.connected) f__fatal(kErrCantWrite, context);
  if (!u.written) f__switch_to_writing(u, context);  // a unit still writing has nothing to switch
  f__cf = &u.stream;
  f__recpos = 0;
}

// Whether `text` is the layout compiled last (a table is written with the same layout record
// after record): then it is neither measured nor compiled again.
bool is_current_layout(const char* text) {
  return layout_valid && std::strncmp(text, layout_text, layout_text_len + 1) == 0;
}

// Makes `text` (of `len` characters) the running statement's layout, compiling it unless
// `current`.
inline void use_layout(const char* text, std::size_t len, bool current) {
  if (!current) {
    layout_valid = len < sizeof layout_text && compile_layout(text, len, layout);
    if (!layout_valid) f__fatal(kErrFormat, "fmt");
    make_field_steps();
    std::memcpy(layout_text, text, len);
    layout_text[len] = '\0';
    layout_text_len = len;
  }
  layout_pc = 0;
}

// The end of the record met by a read: the unit is marked ended, unless the system refused the
// read, which is reported with its own error.
int met_end(const char* context) {
  if (f__cf->in_errno != 0) f__fatal(f__cf->in_errno, context);
  f__curunit->ended = true;
  return kEof;
}

// An edit of the layout that takes no item: a literal (wrt_AP), blanks, or the end of a record.
void apply_edit(const LayoutOp& op) {
  switch (op.kind) {
    case LayoutOp::literal:
      if (!f__reading) put(layout.lits + op.lit_off, op.lit_len);
      break;
    case LayoutOp::blanks:
      if (f__reading) {
        for (unsigned i = 0; i < op.w; ++i) x_getc();
      } else {
        put_blanks(op.w);
      }
      break;
    case LayoutOp::new_record:
      if (!f__reading) {
        f__putbuf();
      } else if (!f__cf->skip_line()) {
        met_end("fmt");
      }
      break;
    default:
      break;
  }
}

// Walks the layout to its next field, applying the edits before it. Items left over when the
// layout is exhausted start a new record and the layout again.
const LayoutOp& next_field() {
  for (;;) {
    if (layout_pc == layout.nops) {
      bool any_field = false;
      for (std::size_t i = 0; i < layout.nops; ++i) any_field |= layout.ops[i].takes_item();
      if (!any_field) f__fatal(kErrFormat, "fmt");
      apply_edit(LayoutOp{LayoutOp::new_record, 0, 0, 0, 0});
      layout_pc = 0;
    }
    const LayoutOp& op = layout.ops[layout_pc++];
    if (op.takes_item()) return op;
    apply_edit(op);
  }
}

// The edits that follow the statement's last item, up to the next field or the end of the layout.
void finish_layout() {
  while (layout_pc < layout.nops && !layout.ops[layout_pc].takes_item()) {
    apply_edit(layout.ops[layout_pc++]);
  }
}

// Real item write through the general walk of the layout.
[[gnu::noinline]] void wrt_next_field(float value) {
  const LayoutOp& op = next_field();
  if (op.kind != LayoutOp::fixed_field) f__fatal(kErrFormat, "fmt");
  ensure_room(op.w);
  wrt_F(value, op.w, op.d, f__buf + f__recpos);
  f__recpos += op.w;
}

// Text field read: `w` characters into a field of `len`. A line end reads as blanks up to the end
// of the field, since x_getc does not consume it.
void rd_AW(char* field, std::size_t w, std::size_t len) {
  std::size_t skip = w > len ? w - len : 0;
  std::size_t take = w < len ? w : len;
  for (std::size_t i = 0; i < skip; ++i) {
    if (x_getc() == kEof) f__fatal(kErrEof, "fmt");
  }
  for (std::size_t i = 0; i < take; ++i) {
    int c = x_getc();
    if (c == kEof) f__fatal(kErrEof, "fmt");
    field[i] = c == '\n' ? ' ' : static_cast<char>(c);
  }
  std::memset(field + take, ' ', len - take);
}

// Discards the rest of the record; at the end of the stream the unit is marked ended.
int xrd_SL() {
  if (f__curunit->ended) return kEof;
  return f__cf->skip_line() ? 0 : met_end("fmt");
}

void lwrt_A(const char* text, std::size_t len) {
  if (f__recpos > 0 && f__recpos + len >= kListRecordLimit) f__putbuf();
  if (f__recpos == 0) put(" ", 1);
  put(text, len);
}

void lwrt_F(double value) {
  char text[kRealItemMax];
  std::size_t len = l_g(value, text);
  if (f__recpos > 0 && f__recpos + len >= kListRecordLimit) f__putbuf();
  put(text, len);
}

void lwrt_I(std::int64_t value) {
  char digits[kIntDigitsMax];
  std::size_t n = f__icvt(value, digits);
  if (f__recpos > 0 && f__recpos + n >= kListRecordLimit) f__putbuf();
  put(value < 0 ? " -" : " ", value < 0 ? 2 : 1);
  put(digits, n);
}

}  // namespace

namespace detail {
int t_getc_end() {
  return met_end("list in");
}
}  // namespace detail

int x_getc() {
  int c = f__cf->getc();
  if (c == '\n') f__cf->ungetc(c);
  return c != kEof ? c : met_end("fmt");
}

void f__putbuf() {
  ensure_room(1);
  f__buf[f__recpos++] = '\n';
  std::size_t n = f__recpos;
  f__recpos = 0;
  if (int err = f__cf->put_record(f__buf, n); err != 0) f__fatal(err, "write");
}

void s_wsle(int unit) {
  Unit& u = start(unit, false, kListIo, sizeof kListIo - 1);
  begin_write(u, "list output start");
}

void do_lio(const char* text, std::size_t len) {
  lwrt_A(text, len);
}
void do_lio(float value) {
  lwrt_F(value);
}
void do_lio(std::int32_t value) {
  lwrt_I(value);
}

void e_wsle() {
  f__putbuf();
  f__init.in_statement = false;
}

void s_rsle(int unit) {
  Unit& u = start(unit, true, kListIo, sizeof kListIo - 1);
  begin_read(u);
  f__list = scan::ListState{};
}

void do_lio(float* item) {
  l_read(1, item);
}

void do_lio(float* items, std::size_t count) {
  l_read(count, items);
}

void e_rsle() {
  if (!f__curunit->ended && !f__cf->skip_line()) met_end("list in");
  f__init.in_statement = false;
}

void s_rsfe(int unit, const char* fmt) {
  bool current = is_current_layout(fmt);
  std::size_t len = current ? layout_text_len : std::strlen(fmt);
  Unit& u = start(unit, true, fmt, len);
  use_layout(fmt, len, current);
  begin_read(u);
}

void do_fio(char* field, std::size_t len) {
  const LayoutOp& op = next_field();
  if (op.kind != LayoutOp::text_field) f__fatal(kErrFormat, "fmt");
  rd_AW(field, op.w != 0 ? op.w : len, len);
}

int e_rsfe() {
  int r = xrd_SL();
  f__fmtbuf = nullptr;
  f__fmtlen = 0;
  f__init.in_statement = false;
  return r;
}

void s_wsfe(int unit, const char* fmt) {
  bool current = is_current_layout(fmt);
  std::size_t len = current ? layout_text_len : std::strlen(fmt);
  Unit& u = start(unit, false, fmt, len);
  use_layout(fmt, len, current);
  begin_write(u, "write start");
}

void do_fio(float value) {
  // The fields of a table row: the next field is at most a one-character literal (the
  // separator) away and the record has room for both. Then both are written here, with nothing
  // to save or restore, the field edited as the call's final step. Any other step of the layout
  // takes the general walk.
  const FieldStep& step = field_steps[layout_pc];
  const std::size_t pos = f__recpos;
  if (step.w != 0 && !f__reading && pos + step.has_sep + step.w <= f__bufcap) {
    char* out = f__buf + pos;
    *out = step.sep;  // the field covers it when there is no separator
    out += step.has_sep;
    layout_pc += step.ops;
    f__recpos = static_cast<std::size_t>(out - f__buf) + step.w;
    return wrt_F(value, step.w, step.d, out);
  }
  wrt_next_field(value);
}

void e_wsfe() {
  finish_layout();
  f__putbuf();
  f__fmtbuf = nullptr;
  f__fmtlen = 0;
  f__init.in_statement = false;
}

}  // namespace recordio
