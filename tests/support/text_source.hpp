// Test support: the characters of a string in memory as the free-format scanner takes them from
// a unit, for tests and benchmarks of the scanner without files.
#pragma once

#include <cstddef>
#include <string_view>

#include "recordio/stream.hpp"

namespace test_support {

/// Every character of `text` as it stands, then kEof; one character can be pushed back. What a
/// unit delivers from a file whose records end in LF.
struct StringSource {
  std::string_view text;
  std::size_t pos = 0;
  int getc() {
    return pos < text.size() ? static_cast<unsigned char>(text[pos++]) : recordio::kEof;
  }
  void ungetc(int c) {
    if (c != recordio::kEof) --pos;
  }
};

/// The characters of `text` as a unit's stream delivers them from any file: a CR directly before
/// a LF is not delivered (a lone CR is); one character can be pushed back.
struct TextModeSource {
  std::string_view text;
  std::size_t pos = 0;
  int getc() {
    if (pos == text.size()) return recordio::kEof;
    char c = text[pos++];
    if (c != '\r') return static_cast<unsigned char>(c);
    if (pos == text.size() || text[pos] != '\n') return '\r';
    ++pos;
    return '\n';
  }
  void ungetc(int c) {
    if (c != recordio::kEof) --pos;
  }
};

}  // namespace test_support
