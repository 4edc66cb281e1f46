// The zip library's own decompression of every V2 member of the archives named, into memory,
// with nothing else done: the baseline of converting archives.
//
//   cdmg2csv_unzip_only ARCHIVE...
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "archive/members.hpp"
#include "archive/zip.hpp"

int main(int argc, char** argv) {
  archive::Buffer scratch;
  unsigned long long bytes = 0;
  for (int i = 1; i < argc; ++i) {
    int fd = open(argv[i], O_RDONLY | O_CLOEXEC);
    std::string error;
    auto zip = fd < 0 ? nullptr : archive::Zip::open_file(fd, error);
    if (!zip) {
      std::fprintf(stderr, "cdmg2csv_unzip_only: %s: cannot open\n", argv[i]);
      return 1;
    }
    archive::Budget budget(zip->size(), archive::kDefaultMaxRatio);
    for (const archive::Entry& e : zip->entries(error)) {
      archive::walk_member(*zip, e, argv[i], "", true, scratch, budget,
                           [&](const archive::Leaf& leaf) {
                             bytes += leaf.bytes.size();
                             return leaf.error.empty();
                           });
    }
    zip.reset();
    close(fd);
  }
  std::printf("%llu bytes of V2 text\n", bytes);
  return 0;
}
