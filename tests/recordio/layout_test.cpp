// Compiling layout texts into the flat list of edits that a layout statement walks.
#include "recordio/layout.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// The compiled edits as text: A80, F7.3, '...' (literal characters as they stand), 3X, /; or
// "rejected".
std::string compiled(const std::string& text) {
  recordio::Layout layout;
  if (!recordio::compile_layout(text.data(), text.size(), layout)) return "rejected";
  std::string s;
  for (std::size_t i = 0; i < layout.nops; ++i) {
    const recordio::LayoutOp& op = layout.ops[i];
    if (!s.empty()) s += ' ';
    switch (op.kind) {
      case recordio::LayoutOp::text_field:
        s += 'A';
        if (op.w != 0) s += std::to_string(op.w);
        break;
      case recordio::LayoutOp::fixed_field:
        s += 'F';
        s += std::to_string(op.w);
        s += '.';
        s += std::to_string(op.d);
        break;
      case recordio::LayoutOp::literal:
        s += '\'';
        s.append(layout.lits + op.lit_off, op.lit_len);
        s += '\'';
        break;
      case recordio::LayoutOp::blanks:
        s += std::to_string(op.w) + "X";
        break;
      case recordio::LayoutOp::new_record:
        s += "/";
        break;
    }
  }
  return s;
}

struct Case {
  const char* text;
  const char* want;
};

void expect_layouts(std::initializer_list<Case> rows) {
  for (const Case& c : rows) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(compiled(c.text), c.want);
  }
}

TEST(Layout, TheProgramsLayouts) {
  expect_layouts({
      {"(a80)", "A80"},
      {"(F7.3,3(\x02,\x02,F10.3))", "F7.3 ',' F10.3 ',' F10.3 ',' F10.3"},
  });
}

TEST(Layout, EditsAndGroups) {
  expect_layouts({
      {"(A)", "A"},
      {"( a80 )", "A80"},
      {"(2F5.1)", "F5.1 F5.1"},
      {"(3X,f10.0,x,/)", "3X F10.0 1X /"},
      {"('it''s',A2)", "'it's' A2"},
      {"(\x02"
       "a\x02\x02"
       "b\x02)",
       "'a\x02"
       "b'"},
      {"(\x02'\x02,'\x02')", "''' '\x02'"},  // each delimiter stands alone in the other
      {"('')", "''"},
      {"(2(F3.1,2('-')))", "F3.1 '-' '-' F3.1 '-' '-'"},
  });
}

TEST(Layout, RejectsMalformedText) {
  expect_layouts({
      {"", "rejected"},
      {"a80", "rejected"},     // no opening parenthesis
      {"(a80", "rejected"},    // no closing parenthesis
      {"(a80))", "rejected"},  // text after the layout
      {"(Q5)", "rejected"},    // unknown letter
      {"(F7)", "rejected"},    // F without decimals
      {"(F7.)", "rejected"},
      {"(F.3)", "rejected"},
      {"(F0.3)", "rejected"},
      {"('abc)", "rejected"},  // literal never closed
      {"(\x02"
       "abc')",
       "rejected"},
      {"(3(F7.3)", "rejected"},
  });
}

}  // namespace
