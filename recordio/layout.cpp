/*
 * Compiles layout text into a flat Layout by recursive descent over the caller's characters. run
 * wants one parenthesised list with only blanks after it. list reads items up to ')'. item reads
 * an optional count, then a group, literal or edit, and appends it count times through push. A
 * false at any depth returns straight out, leaving out partly filled; compile_layout resets both
 * counts first.
 */
#include "recordio/layout.hpp"

#include "recordio/field_edit.hpp"

namespace recordio {
namespace {

class Compiler {
 public:
  Compiler(const char* text, std::size_t len, Layout& out)
      : p_(text), end_(text + len), out_(out) {}

  bool run() {
    skip_blanks();
    if (!eat('(')) return false;
    if (!list()) return false;
    skip_blanks();
    return p_ == end_;
  }

 private:
  // Items up to and including the closing parenthesis.
  bool list() {
    for (;;) {
      skip_blanks();
      if (p_ == end_) return false;
      if (eat(')')) return true;
      if (eat(',')) continue;
      if (!item()) return false;
    }
  }

  bool item() {
    unsigned count = 1;
    bool has_count = number(count);
    skip_blanks();
    if (p_ == end_) return false;
    char c = *p_;
    if (c == '(') {
      ++p_;
      std::size_t first = out_.nops;
      if (!list()) return false;
      std::size_t last = out_.nops;
      // list() already pushed the group's ops once, so the copies start at r = 1: "2(F8.3,1X)"
      // unrolls to F8.3, X, F8.3, X.
      for (unsigned r = 1; r < count; ++r) {
        for (std::size_t i = first; i < last; ++i) {
          if (!push(out_.ops[i])) return false;
        }
      }
      return true;
    }
    if (c == '\'' || c == '\x02') return literal(c, count);
    ++p_;
    LayoutOp op{};
    switch (c) {
      case 'A':
      case 'a': {
        unsigned w = 0;
        // A bare A leaves w at 0, the item's own length.
        number(w);
        op.kind = LayoutOp::text_field;
        op.w = static_cast<std::uint16_t>(w);
        break;
      }
      case 'F':
      case 'f': {
        unsigned w = 0, d = 0;
        // The point and both numbers are required, so "F8" is refused; w must be 1..max_width,
        // since w 0 is no field.
        if (!number(w) || !eat('.') || !number(d) || w == 0 ||
            w > static_cast<unsigned>(kFieldLimits.max_width) ||
            d > static_cast<unsigned>(kFieldLimits.max_decimals)) {
          return false;
        }
        op.kind = LayoutOp::fixed_field;
        op.w = static_cast<std::uint16_t>(w);
        op.d = static_cast<std::uint16_t>(d);
        break;
      }
      case 'X':
      case 'x':
        op.kind = LayoutOp::blanks;
        // For X the count is the width, not a repeat: "3X" is one op with w 3, and a bare X gives
        // 1.
        op.w = static_cast<std::uint16_t>(has_count ? count : 1);
        return push(op);
      case '/':
        op.kind = LayoutOp::new_record;
        break;
      default:
        return false;
    }
    // A count of 0 pushes nothing, so "0F8.3" adds no op.
    for (unsigned r = 0; r < count; ++r) {
      if (!push(op)) return false;
    }
    return true;
  }

  bool literal(char delim, unsigned count) {
    ++p_;
    LayoutOp op{};
    op.kind = LayoutOp::literal;
    op.lit_off = static_cast<std::uint16_t>(out_.nlits);
    for (;;) {
      if (p_ == end_) return false;
      char c = *p_++;
      if (c == delim) {
        // A doubled delimiter stands for itself: the second is skipped and the first stored, so
        // 'it''s' stores it's.
        if (p_ == end_ || *p_ != delim) break;
        ++p_;
      }
      if (out_.nlits == Layout::kMaxLits) return false;
      out_.lits[out_.nlits++] = c;
    }
    op.lit_len = static_cast<std::uint16_t>(out_.nlits - op.lit_off);
    for (unsigned r = 0; r < count; ++r) {
      if (!push(op)) return false;
    }
    return true;
  }

  bool number(unsigned& v) {
    skip_blanks();
    if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
    v = 0;
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
      v = v * 10 + static_cast<unsigned>(*p_++ - '0');
      // Stopping above 10000 keeps v * 10 far from unsigned overflow.
      if (v > 10000) return false;
    }
    return true;
  }

  bool push(const LayoutOp& op) {
    if (out_.nops == Layout::kMaxOps) return false;
    out_.ops[out_.nops++] = op;
    return true;
  }

  bool eat(char c) {
    skip_blanks();
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  void skip_blanks() {
    while (p_ != end_ && *p_ == ' ') ++p_;
  }

  const char* p_;
  const char* end_;
  Layout& out_;
};

}  // namespace

bool compile_layout(const char* text, std::size_t len, Layout& out) {
  out.nops = 0;
  out.nlits = 0;
  return Compiler(text, len, out).run();
}

}  // namespace recordio
