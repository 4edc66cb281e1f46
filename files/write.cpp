/*
 * Both overloads retry after EINTR and after partial writes. The span overload tries one writev
 * for up to eight pieces. When that writev stops short, it finishes through the single-buffer
 * write_all, resuming inside the piece where the writev ended.
 */
#include "files/write.hpp"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

namespace files {

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int write_all(int fd, std::span<const std::string_view> pieces) {
  constexpr std::size_t kMost = 8;  // the few pieces of a message
  if (pieces.size() <= kMost) {
    iovec vectors[kMost];
    std::size_t total = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      vectors[i].iov_base = const_cast<char*>(pieces[i].data());
      vectors[i].iov_len = pieces[i].size();
      total += pieces[i].size();
    }
    ssize_t n;
    do {
      n = ::writev(fd, vectors, static_cast<int>(pieces.size()));
    } while (n < 0 && errno == EINTR);
    if (n < 0) return errno;
    if (static_cast<std::size_t>(n) == total) return 0;
    // A partial write: the rest goes piece by piece from where it stopped.
    auto done = static_cast<std::size_t>(n);
    for (std::string_view piece : pieces) {
      const std::size_t skip = std::min(done, piece.size());
      done -= skip;
      if (int error = write_all(fd, piece.substr(skip)); error != 0) return error;
    }
    return 0;
  }
  // More than eight pieces would overflow the fixed iovec array, so each piece is written on its
  // own.
  for (std::string_view piece : pieces) {
    if (int error = write_all(fd, piece); error != 0) return error;
  }
  return 0;
}

}  // namespace files
