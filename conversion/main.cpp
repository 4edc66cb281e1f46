// cdmg2csv: combines the three component records of one strong-motion recording into one
// comma-separated table.
#include <cstdlib>

#include "conversion/run.hpp"
#include "recordio/signals.hpp"
#include "recordio/units.hpp"

int main(int argc, char** argv) {
  recordio::f_setarg(argc, argv);  // kept, never used: the program takes no arguments
  recordio::f_setsig();
  recordio::f_init();
  std::atexit(recordio::f_exit);
  conversion::run_conversion();
  return 0;
}
