#include "conversion/table.hpp"

#include "recordio/statements.hpp"
#include "recordio/units.hpp"

namespace conversion {

using namespace recordio;

float record_time(std::int32_t k, float dt) {
  // A float times a float is exact in a double; the one rounding is back to single precision.
  return static_cast<float>(static_cast<double>(static_cast<float>(k - 1)) *
                            static_cast<double>(dt));
}

void write_table(const TextField& name, const float* x, const float* y, const float* z,
                 std::int32_t nt, float dt) {
  f_open(kFileUnit, name, kFieldLen, "unknown");
  for (std::int32_t k = 1; k <= nt; ++k) {
    float t = record_time(k, dt);
    s_wsfe(kFileUnit, kTableLayout);
    do_fio(t);
    do_fio(x[k - 1]);
    do_fio(y[k - 1]);
    do_fio(z[k - 1]);
    e_wsfe();
  }
  f_clos(kFileUnit);
}

}  // namespace conversion
