// Layouts: the text that describes the record of a layout statement, compiled into a flat list
// of edits. A repeated group is unrolled, so a statement walks the list from front to back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace recordio {

/// One edit of a layout.
struct LayoutOp {
  enum Kind : std::uint8_t {
    text_field,   ///< A[w]: one text item; w 0 means the item's own length
    fixed_field,  ///< Fw.d: one real item
    literal,      ///< characters written as they stand; no item
    blanks,       ///< nX: w blanks; no item
    new_record,   ///< '/': ends the record; no item
  };
  Kind kind;
  std::uint16_t w;
  std::uint16_t d;
  std::uint16_t lit_off;  ///< literal: offset into Layout::lits
  std::uint16_t lit_len;
  bool takes_item() const { return kind == text_field || kind == fixed_field; }
};

/// A compiled layout.
struct Layout {
  static constexpr std::size_t kMaxOps = 64;
  static constexpr std::size_t kMaxLits = 256;
  LayoutOp ops[kMaxOps];
  std::size_t nops = 0;
  char lits[kMaxLits];
  std::size_t nlits = 0;
};

/// Compiles the layout text [text, text+len) into `out`: a parenthesised list of A[w], Fw.d, nX,
/// '/', literals delimited by an apostrophe or by the character with code 2 (the delimiter
/// doubled inside stands for itself) and groups with a repeat count, separated by commas.
/// Returns false for text it does not understand or a layout too large to unroll.
bool compile_layout(const char* text, std::size_t len, Layout& out);

}  // namespace recordio
