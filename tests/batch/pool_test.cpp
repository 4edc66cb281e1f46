// The worker pool: every item done exactly once whatever the number of jobs; one job is the
// calling thread itself, which works as it helps or joins and stops when told.
#include "batch/pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(WorkerPool, EveryItemOnceWithAnyNumberOfJobs) {
  struct Case {
    std::size_t count;
    unsigned jobs;
    bool threads;  // whether workers other than the calling thread do the work
  };
  for (const Case& c : {Case{100, 1, false}, Case{1, 8, false}, Case{100, 4, true},
                        Case{3, 8, true}, Case{0, 4, false}}) {
    SCOPED_TRACE(std::to_string(c.count) + " items, " + std::to_string(c.jobs) + " jobs");
    std::vector<std::atomic<int>> done(c.count);
    std::atomic<int> elsewhere{0};
    const std::thread::id caller = std::this_thread::get_id();
    batch::WorkerPool pool(c.count, c.jobs, [&](std::size_t i, unsigned worker) {
      done[i].fetch_add(1);
      if (std::this_thread::get_id() != caller) elsewhere.fetch_add(1);
      EXPECT_LT(worker, c.jobs);
    });
    EXPECT_EQ(pool.workers(), c.threads ? std::min<std::size_t>(c.jobs, c.count) : 0u);
    pool.join();
    for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(done[i].load(), 1) << i;
    EXPECT_EQ(elsewhere.load() != 0, c.threads && c.count != 0);
    EXPECT_FALSE(pool.help());
  }
}

TEST(WorkerPool, OneJobWorksWhenItHelpsAndStopsWhenTold) {
  std::vector<std::size_t> order;
  batch::WorkerPool pool(5, 1, [&](std::size_t i, unsigned worker) {
    EXPECT_EQ(worker, 0u);
    order.push_back(i);
  });
  EXPECT_TRUE(order.empty());  // nothing is done before the caller asks
  EXPECT_TRUE(pool.help());
  EXPECT_TRUE(pool.help());
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 1}));
  pool.stop();
  EXPECT_FALSE(pool.help());
  pool.join();
  EXPECT_EQ(order.size(), 2u);
}

}  // namespace
