// The reset of the layer for harnesses that run it many times in one process: after it, the layer
// behaves as in a fresh process, down to the state its fatal report prints.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <string>

#include "recordio/state.hpp"
#include "recordio/statements.hpp"
#include "recordio/units.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/process.hpp"

namespace {

constexpr int kFileUnit = 11;

void open_old(const std::string& name) {
  recordio::f_open(kFileUnit, name.data(), name.size(), "old");
}

TEST(ResetDeathTest, FailingOpenReportsAsInAFreshProcess) {
  test_support::SharedDir dir;
  const std::string data = dir.file("data.txt");
  const std::string missing = dir.file("missing.txt");
  test_support::write_file(data, "1.5 2.5\n");
  // A fresh process has had no statement: nothing read, nothing sequential or formatted yet.
  const std::string fresh_report =
      "open: No such file or directory\napparent state: unit 11 named " + missing +
      "\nlately writing direct unformatted external IO\n";
  struct Row {
    const char* case_name;
    std::function<void()> before;
  };
  const Row rows[] = {
      {"fresh process", [] {}},
      {"after a read and the reset",
       [&] {
         open_old(data);
         float value = 0;
         recordio::s_rsle(kFileUnit);
         recordio::do_lio(&value);
         recordio::e_rsle();
         recordio::f_clos(kFileUnit);
         sigset_t mask;
         sigprocmask(SIG_BLOCK, nullptr, &mask);
         recordio::detail::reset_layer(mask);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.case_name);
    test_support::expect_abort(
        dir,
        [&] {
          row.before();
          open_old(missing);
        },
        fresh_report);
  }
}

}  // namespace
