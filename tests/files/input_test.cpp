// Reading inputs whole into one buffer reused from file to file: each read gives exactly that
// file's bytes, whether the buffer grows, shrinks or meets an empty file or a pipe.
#include "files/input.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.hpp"

namespace {

TEST(ReadWhole, OneBufferFromFileToFile) {
  test_support::TempDir dir;
  archive::Buffer buffer;
  // Sizes in the order read: growing, shrinking, empty, growing again past twice the largest.
  const std::vector<std::size_t> sizes = {100, 70000, 10, 0, 5000, 300000, 1};
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    SCOPED_TRACE(sizes[k]);
    std::string text(sizes[k], '\0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + (i + k) % 26);
    std::string name = "f";  // not "f" + ...: g++ 12 warns wrongly of an overlap in Release
    name += std::to_string(k);
    dir.write(name, text);
    ASSERT_EQ(files::read_whole(dir.file(name), buffer), 0);
    EXPECT_TRUE(buffer.view() == text);
  }
  EXPECT_EQ(files::read_whole(dir.file("missing"), buffer), ENOENT);

  // A pipe is read to its end in pieces, into the same buffer.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string piped(100000, 'p');
  std::thread writer([&] {
    EXPECT_EQ(::write(fds[1], piped.data(), piped.size()), static_cast<ssize_t>(piped.size()));
    ::close(fds[1]);
  });
  EXPECT_EQ(files::read_to_end(fds[0], buffer), 0);
  writer.join();
  ::close(fds[0]);
  EXPECT_TRUE(buffer.view() == piped);
}

}  // namespace
