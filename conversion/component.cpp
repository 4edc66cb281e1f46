#include "conversion/component.hpp"

#include "recordio/statements.hpp"
#include "recordio/units.hpp"

namespace conversion {

using namespace recordio;

void read_component(const TextField& name, TextField& line, float* samples, std::int32_t nt) {
  f_open(kFileUnit, name, kFieldLen, "old");
  for (int r = 0; r < kHeadRecords; ++r) {
    s_rsle(kFileUnit);
    e_rsle();
  }
  s_rsfe(kFileUnit, "(a80)");
  do_fio(line, kFieldLen);
  static_cast<void>(e_rsfe());  // an end of the file met here is reported by the next read

  s_wsle(kOutUnit);
  do_lio(line, kFieldLen);
  e_wsle();

  for (int r = 0; r < kTailHeaderRecords; ++r) {
    s_rsle(kFileUnit);
    e_rsle();
  }
  const std::int32_t groups = group_count(nt);
  for (std::int32_t g = 0, i = 1; g < groups; ++g, i += kGroup) {
    s_rsle(kFileUnit);
    do_lio(&samples[i - 1], kGroup);  // the group's eight samples in one transfer
    e_rsle();
  }
  f_clos(kFileUnit);
}

}  // namespace conversion
