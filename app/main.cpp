// cdmg2csv: without arguments, combines the three component records of one strong-motion
// recording into one comma-separated table (the fixed run); with arguments, converts the named
// V2 files by their own headers.
#include <cstdlib>

#include "cli/named_files.hpp"
#include "conversion/run.hpp"
#include "recordio/signals.hpp"
#include "recordio/units.hpp"

int main(int argc, char** argv) {
  if (argc > 1) return cli::run_named_files(argc, argv);
  recordio::f_setarg(argc, argv);
  recordio::f_setsig();
  recordio::f_init();
  std::atexit(recordio::f_exit);
  conversion::run_conversion();
  return 0;
}
