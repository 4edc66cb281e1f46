#include "v3/table.hpp"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "series/number.hpp"
#include "series/table.hpp"

namespace v3 {

namespace {

constexpr std::string_view kHeader =
    "source,channel,damping,period (sec),FAS (in/sec),Sd (in),Sv (in/sec),Sa (g),PSSV (in/sec),"
    "ttSd (sec),ttSv (sec),ttSa (sec)\n";

// Cells of a row after its prefix: period, FAS and the seven spectra.
constexpr std::size_t kCells = 2 + kSpectra;

// The furthest start of a value in the file: the last of each list, which is in file order.
std::size_t furthest(const Channel& c) {
  std::size_t at = 0;
  for (const std::vector<Value>* list : {&c.period_values, &c.fas, &c.values}) {
    if (!list->empty()) at = std::max<std::size_t>(at, list->back().offset);
  }
  return at;
}

// Copies the `n` bytes at `p` to `o` sixteen at a time: up to 15 bytes past the end are
// written, and `p` must have as many readable.
inline void copy_blocks(char* o, const char* p, std::size_t n) {
#if defined(__SSE2__)
  for (std::size_t i = 0; i < n; i += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
  }
#else
  std::memcpy(o, p, n);
#endif
}

// Writes the table form of a value (series::number_text) at `o` and returns its end.
inline char* put(char* o, const char* base, Value v) {
  return o + series::number_text({base + v.offset, v.length}, o);
}

// The same for a value of 1 to 16 characters whose digits do not end with its point, with 16
// bytes readable from its start: a '+' sign dropped, a '0' before a leading point, the rest
// copied 16 bytes wide with a blank (only an exponent's sign can be one) made '+'. Writes up to
// 17 bytes from `o`; returns the value's end.
inline char* put_wide(char* o, const char* p, std::size_t n) {
  const char c = p[0];
  const bool minus = c == '-';
  const bool sign = minus || c == '+';
  *o = '-';
  o += minus;
  p += sign;
  n -= sign;
  *o = '0';
  o += p[0] == '.';
#if defined(__SSE2__)
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i blank = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
  v = _mm_or_si128(_mm_andnot_si128(blank, v), _mm_and_si128(blank, _mm_set1_epi8('+')));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
#else
  for (std::size_t i = 0; i < n; ++i) o[i] = p[i] == ' ' ? '+' : p[i];
#endif
  return o + n;
}

}  // namespace

std::string_view header_row() {
  return kHeader;
}

SpectraWriter::SpectraWriter(const std::vector<Source>& sources) {
  max_size_ = kHeader.size() + kSlack;
  for (const Source& source : sources) {
    const Spectra& spectra = *source.spectra;
    const std::string name = series::header_cell(source.name);
    for (const Channel& c : spectra.channels) {
      const std::size_t n = c.periods;
      const std::size_t width = c.width;
      const bool wide = c.plain && width <= 16 && furthest(c) + 16 <= spectra.bytes.size();
      const std::string lead = name + "," + series::header_cell(c.line) + ",";
      for (std::size_t d = 0; d < c.dampings.size(); ++d) {
        Group g;
        std::string damping(c.dampings[d].length + 2, '\0');
        damping.resize(series::number_text(spectra.text(c.dampings[d]), damping.data()));
        g.prefix = lead + damping + ",";
        g.prefix_size = g.prefix.size();
        g.prefix.resize((g.prefix_size + 15) / 16 * 16);  // whole blocks for copy_blocks
        g.base = spectra.bytes.data();
        g.periods = c.period_values.data();
        g.fas = c.fas.empty() ? nullptr : c.fas.data();
        g.values = c.spectrum(d, Spectrum::sd);
        g.count = n;
        g.row_max = g.prefix_size + kCells * (width + 2 + 1);  // each cell, its comma or LF
        g.wide = wide;
        if (n == 0) continue;
        rows_ += n;
        row_max_ = std::max(row_max_, g.row_max);
        max_size_ += n * g.row_max;
        groups_.push_back(std::move(g));
      }
    }
  }
}

namespace {

// Writes the rows [row, stop) of a group at `o` and returns their end.
template <bool wide>
char* put_rows(char* o, const SpectraWriter::Group& g, std::size_t row, std::size_t stop) {
  const auto cell = [&](char* at, Value v) {
    if constexpr (wide) {
      return put_wide(at, g.base + v.offset, v.length);
    } else {
      return put(at, g.base, v);
    }
  };
  for (; row < stop; ++row) {
    copy_blocks(o, g.prefix.data(), g.prefix_size);
    o += g.prefix_size;
    o = cell(o, g.periods[row]);
    *o++ = ',';
    if (g.fas != nullptr) o = cell(o, g.fas[row]);
    for (std::size_t s = 0; s < kSpectra; ++s) {
      *o++ = ',';
      o = cell(o, g.values[s * g.count + row]);
    }
    *o++ = '\n';
  }
  return o;
}

}  // namespace

std::size_t SpectraWriter::write(char* out, std::size_t capacity) {
  char* o = out;
  char* const end = out + capacity;
  if (!header_done_) {
    std::memcpy(o, kHeader.data(), kHeader.size());
    o += kHeader.size();
    header_done_ = true;
  }
  for (; group_ < groups_.size(); ++group_, row_ = 0) {
    const Group& g = groups_[group_];
    const auto room = static_cast<std::size_t>(end - o);
    const std::size_t fit = room > kSlack ? (room - kSlack) / g.row_max : 0;
    const std::size_t stop = std::min(g.count, row_ + fit);
    o = g.wide ? put_rows<true>(o, g, row_, stop) : put_rows<false>(o, g, row_, stop);
    row_ = stop;
    if (row_ < g.count) break;  // no room for the next row
  }
  return static_cast<std::size_t>(o - out);
}

void SpectraWriter::append(std::string& out, std::size_t chunk) {
  const std::size_t old = out.size();
  out.resize(old + std::max(chunk, min_capacity()));
  out.resize(old + write(out.data() + old, out.size() - old));
}

}  // namespace v3
