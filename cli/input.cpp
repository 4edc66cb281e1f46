#include "cli/input.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cli {

namespace {

// Reads to the end of `fd`, starting with room for `expected` bytes and one more (a regular
// file that grew is still read whole).
int read_all(int fd, std::size_t expected, InputBytes& bytes) {
  std::size_t capacity = expected + 1;
  std::unique_ptr<char[]> data(new char[capacity]);
  std::size_t size = 0;
  for (;;) {
    if (size == capacity) {
      std::size_t larger = capacity * 2;
      std::unique_ptr<char[]> grown(new char[larger]);
      std::memcpy(grown.get(), data.get(), size);
      data = std::move(grown);
      capacity = larger;
    }
    ssize_t n = ::read(fd, data.get() + size, capacity - size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  bytes.data = std::move(data);
  bytes.size = size;
  return 0;
}

}  // namespace

int read_input(const std::string& name, InputBytes& bytes) {
  if (name == "-") return read_all(0, 64 * 1024, bytes);
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st;
  std::size_t expected = 64 * 1024;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) expected = static_cast<std::size_t>(st.st_size);
  int error = read_all(fd, expected, bytes);
  ::close(fd);
  return error;
}

}  // namespace cli
