// The records (lines) of a file held in memory, for the readers of every format.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace series {

// The records of a file, one after another: a record ends at a LF, a CR directly before the LF
// belongs to the line end, and a last record without a line end counts.
class Records {
 public:
  explicit Records(std::string_view text) : text_(text) {}

  /// Takes the next record; false at the end of the text.
  bool next(std::string_view& record) {
    if (pos_ >= text_.size()) return false;
    const char* begin = text_.data() + pos_;
    std::size_t left = text_.size() - pos_;
    const void* lf = std::memchr(begin, '\n', left);
    std::size_t len = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - begin) : left;
    pos_ += lf ? len + 1 : len;
    if (lf && len > 0 && begin[len - 1] == '\r') --len;
    ++number_;
    record = {begin, len};
    return true;
  }

  /// Takes the next `len` characters as a record when a line end follows them; false otherwise,
  /// and then nothing is taken. A fast path for data records of full length: the caller must
  /// check that the record holds no LF (else it is two records), and otherwise go back().
  [[gnu::always_inline]] bool next_of_length(std::size_t len, std::string_view& record) {
    std::size_t end = pos_ + len;
    if (end < text_.size() && text_[end] == '\n') {
      record = std::string_view(text_.data() + pos_, len);  // within the text: end < size
      pos_ = end + 1;
    } else if (end + 1 < text_.size() && text_[end] == '\r' && text_[end + 1] == '\n') {
      record = std::string_view(text_.data() + pos_, len);
      pos_ = end + 2;
    } else {
      return false;
    }
    ++number_;
    return true;
  }

  /// Skips `count` records; false when the text ends before (all of it is then taken).
  bool skip(std::uint64_t count) {
    if (count == 0) return true;
    const char* const base = text_.data();
    const std::size_t size = text_.size();
#if defined(__SSE2__)
    const std::size_t start = pos_;
    // Line ends counted sixteen bytes at a time, four blocks at once.
    const __m128i lf = _mm_set1_epi8('\n');
    // While more records are to be skipped than a block can end, whole blocks are taken and
    // their line ends summed without a branch on them (a record's length seldom divides 64, so
    // their number varies from block to block).
    while (count > 64 && pos_ + 64 <= size) {
      const char* p = base + pos_;
      __m128i ends = _mm_setzero_si128();
      for (int j = 0; j < 4; ++j) {
        ends = _mm_sub_epi8(
            ends,
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j)), lf));
      }
      // Two sums of eight counts, at most 32 each: 32-bit reads suffice, on any SSE2 target.
      const __m128i sums = _mm_sad_epu8(ends, _mm_setzero_si128());
      const auto lines = static_cast<unsigned>(_mm_cvtsi128_si32(sums)) +
                         static_cast<unsigned>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
      number_ += lines;
      count -= lines;
      pos_ += 64;
    }
    while (pos_ + 64 <= size) {
      const char* p = base + pos_;
      const auto block = [&](int j) {
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(
                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j)), lf))))
               << (16 * j);
      };
      std::uint64_t ends = block(0) | block(1) | block(2) | block(3);
      for (; ends != 0; ends &= ends - 1) {
        ++number_;
        if (--count == 0) {
          pos_ += static_cast<std::size_t>(__builtin_ctzll(ends)) + 1;
          return true;
        }
      }
      pos_ += 64;
    }
    // Blocks taken to the very end of a text whose last record has no line end: that record was
    // begun in them, and counts.
    if (pos_ > start && pos_ == size && base[size - 1] != '\n') {
      ++number_;
      if (--count == 0) return true;
    }
#endif
    std::string_view record;
    for (; count > 0; --count) {
      if (!next(record)) return false;
    }
    return true;
  }

  /// Where the reading stands, to come back to it.
  struct Mark {
    std::size_t pos;
    std::size_t number;
  };
  Mark mark() const {
    return {pos_, number_};
  }
  void back(Mark m) {
    pos_ = m.pos;
    number_ = m.number;
  }

  /// Number (from 1) of the last record taken; 0 before the first.
  std::size_t number() const {
    return number_;
  }
  std::size_t position() const {
    return pos_;
  }
  std::size_t left() const {
    return text_.size() - pos_;
  }
  /// True when nothing but blanks and line ends is left.
  bool only_blank_left() const {
    return std::all_of(text_.begin() + static_cast<std::ptrdiff_t>(pos_), text_.end(),
                       [](char c) { return c == ' ' || c == '\n' || c == '\r'; });
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t number_ = 0;
};

}  // namespace series
