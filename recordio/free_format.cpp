#include "recordio/free_format.hpp"

#include "recordio/scan.hpp"
#include "recordio/state.hpp"
#include "recordio/statements.hpp"
#include "recordio/units.hpp"

namespace recordio {

namespace {

// The characters of the running statement's unit.
struct UnitSource {
  int getc() { return t_getc(); }
  void ungetc(int c) { t_ungetc(c); }
};

}  // namespace

void l_read(std::size_t count, float* items) {
  // Plain values straight from the unit's buffer; the general scan for any other item, and for
  // a value that the buffer does not hold up to its line end.
  Stream& s = *detail::f__cf;
  for (std::size_t k = 0; k < count;) {
    const char* p = s.in_buf + s.in_pos;
    k += scan::scan_plain_items(p, s.in_buf + s.in_len, f__list, items + k, count - k);
    s.in_pos = static_cast<std::size_t>(p - s.in_buf);
    if (k == count) break;
    UnitSource src;
    scan::ScanStatus st = scan::read_items(src, f__list, 1, items + k);
    if (!st.ok()) f__fatal(st.code, st.context);
    ++k;
  }
}

}  // namespace recordio
