// A worker's room in its heap: asked for in several threads at once, marked for huge pages where
// the system has them and the size is one the heap holds, and the blocks handed out afterwards
// are whole and writable.
#include "batch/heap.hpp"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.hpp"

namespace {

TEST(HeapRoom, MarkedWhereItCanBeAndHarmlessEverywhere) {
  // As a directory run sets it: blocks up to 32 MiB come from the heap.
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  // The address sanitizer keeps a heap of its own, which the room leaves alone.
  const bool huge_pages = ::access("/sys/kernel/mm/transparent_hugepage/enabled", F_OK) == 0 &&
                          !test_support::kAddressSanitizer;
  struct Case {
    std::size_t bytes;
    bool marked;  ///< where the system has huge pages
  };
  for (const Case& c :
       {Case{0, false}, Case{1, true}, Case{4u << 20, true}, Case{std::size_t{1} << 30, false}}) {
    SCOPED_TRACE(c.bytes);
    std::vector<std::thread> threads;
    std::vector<int> marked(4, -1);
    for (std::size_t t = 0; t < marked.size(); ++t) {
      threads.emplace_back([&, t] {
        batch::HeapRoom room(c.bytes);
        marked[t] = room.marked() ? 1 : 0;
        // What the thread takes next is whole: written from end to end and read back.
        for (std::size_t size : {std::size_t{100}, std::size_t{300000}, std::size_t{3} << 20}) {
          std::vector<char> block(size, static_cast<char>('a' + t));
          std::string copy(block.begin(), block.end());
          EXPECT_EQ(copy, std::string(size, static_cast<char>('a' + t)));
        }
      });
    }
    for (std::thread& t : threads) t.join();
    for (int m : marked) {
      EXPECT_EQ(m, c.marked && huge_pages ? 1 : 0);
    }
  }
}

}  // namespace
