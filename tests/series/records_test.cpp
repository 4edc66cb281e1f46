#include "series/records.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Texts whose line ends fall anywhere in a 64-byte block, and blocks made only of line ends.
std::vector<std::string> texts() {
  std::vector<std::string> all;
  for (std::size_t length : {0u, 1u, 7u, 63u, 64u, 80u, 81u, 200u}) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += std::string(length, 'x') + (i % 3 == 0 ? "\r\n" : "\n");
    all.push_back(text);
    all.push_back(text + "last without a line end");
  }
  std::string mixed;  // lengths varying line by line: 0, 1, ..., 96, 0, ...
  for (int i = 0; i < 800; ++i) mixed += std::string(static_cast<std::size_t>(i % 97), 'y') + "\n";
  all.push_back(mixed);
  all.push_back(std::string(1000, '\n'));  // every block all line ends
  return all;
}

// Skipping `count` records lands where taking them one by one does, with the same count and
// the same answer, also past the end of the text.
TEST(Records, SkipLandsWhereTakingOneByOneDoes) {
  for (const std::string& text : texts()) {
    for (std::uint64_t first : {0u, 1u, 5u}) {
      for (std::uint64_t count : {1u, 2u, 63u, 64u, 65u, 66u, 127u, 128u, 129u, 250u, 299u, 300u,
                                  301u, 302u, 799u, 800u, 1000u}) {
        SCOPED_TRACE("text of " + std::to_string(text.size()) + " bytes, from record " +
                     std::to_string(first) + ", skipping " + std::to_string(count));
        series::Records skipped(text);
        series::Records taken(text);
        std::string_view record;
        for (std::uint64_t i = 0; i < first; ++i) {
          skipped.next(record);
          taken.next(record);
        }
        bool all = true;
        for (std::uint64_t i = 0; i < count && all; ++i) all = taken.next(record);
        ASSERT_EQ(skipped.skip(count), all);
        ASSERT_EQ(skipped.number(), taken.number());
        ASSERT_EQ(skipped.position(), taken.position());
      }
    }
  }
}

}  // namespace
