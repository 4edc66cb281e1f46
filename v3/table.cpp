#include "v3/table.hpp"

#include <algorithm>
#include <cstring>

#include "series/number.hpp"
#include "series/table.hpp"

namespace v3 {

namespace {

constexpr std::string_view kHeader =
    "source,channel,damping,period (sec),FAS (in/sec),Sd (in),Sv (in/sec),Sa (g),PSSV (in/sec),"
    "ttSd (sec),ttSv (sec),ttSa (sec)\n";

// Cells of a row after its prefix: period, FAS and the seven spectra.
constexpr std::size_t kCells = 2 + kSpectra;

std::size_t longest(const Value* v, std::size_t n) {
  std::size_t m = 0;
  for (std::size_t i = 0; i < n; ++i) m = std::max<std::size_t>(m, v[i].length);
  return m;
}

// Writes the table form of a value (series::number_text) at `o` and returns its end.
inline char* put(char* o, const char* base, Value v) {
  return o + series::number_text({base + v.offset, v.length}, o);
}

}  // namespace

std::string_view header_row() {
  return kHeader;
}

SpectraWriter::SpectraWriter(const std::vector<Source>& sources) {
  max_size_ = kHeader.size();
  for (const Source& source : sources) {
    const Spectra& spectra = *source.spectra;
    const std::string name = series::header_cell(source.name);
    for (const Channel& c : spectra.channels) {
      const std::size_t n = c.periods;
      std::size_t width =
          std::max(longest(c.period_values.data(), n), longest(c.fas.data(), c.fas.size()));
      width = std::max(width, longest(c.values.data(), c.values.size()));
      const std::string lead = name + "," + series::header_cell(c.line) + ",";
      for (std::size_t d = 0; d < c.dampings.size(); ++d) {
        Group g;
        std::string damping(c.dampings[d].length + 2, '\0');
        damping.resize(series::number_text(spectra.text(c.dampings[d]), damping.data()));
        g.prefix = lead + damping + ",";
        g.base = spectra.bytes.data();
        g.periods = c.period_values.data();
        g.fas = c.fas.empty() ? nullptr : c.fas.data();
        g.values = c.spectrum(d, Spectrum::sd);
        g.count = n;
        g.row_max = g.prefix.size() + kCells * (width + 2 + 1);  // each cell, its comma or LF
        if (n == 0) continue;
        rows_ += n;
        row_max_ = std::max(row_max_, g.row_max);
        max_size_ += n * g.row_max;
        groups_.push_back(std::move(g));
      }
    }
  }
}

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
    const std::size_t room = static_cast<std::size_t>(end - o);
    const std::size_t stop = std::min(g.count, row_ + room / g.row_max);
    for (; row_ < stop; ++row_) {
      std::memcpy(o, g.prefix.data(), g.prefix.size());
      o += g.prefix.size();
      o = put(o, g.base, g.periods[row_]);
      *o++ = ',';
      if (g.fas != nullptr) o = put(o, g.base, g.fas[row_]);
      for (std::size_t s = 0; s < kSpectra; ++s) {
        *o++ = ',';
        o = put(o, g.base, g.values[s * g.count + row_]);
      }
      *o++ = '\n';
    }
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
