// The floor of a directory run (-d): the least any converter must do for a list of files. For each
// line "BYTES TABLE INPUT" of LIST it reads INPUT whole (open, fstat, one read of its size) and
// writes BYTES bytes into DIR/TABLE the way the run replaces a table: a look at the name, a
// temporary file beside it made with O_EXCL, the bytes, close, rename. It parses and converts
// nothing, so the ratio of a run's time to this one's is what conversion costs on top of I/O.
//
//   cdmg2csv_io_floor DIR LIST
//
// Only system calls and the C library, as bench/floor.cpp: no C++ runtime is loaded.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One buffer for every input, grown to the largest one.
char* buffer = nullptr;
size_t room = 0;

// Reads `path` whole into the buffer; its size, or -1.
long read_input(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  size_t want = static_cast<size_t>(st.st_size) + 1;
  if (want > room) {
    free(buffer);
    buffer = static_cast<char*>(malloc(want));
    if (buffer == nullptr) return -1;
    room = want;
  }
  size_t got = 0;
  for (ssize_t n; (n = read(fd, buffer + got, room - got)) > 0;) got += static_cast<size_t>(n);
  close(fd);
  return static_cast<long>(got);
}

// Writes `bytes` bytes (the input's own, repeated) to `table` in `folder` through a temporary
// file renamed over it.
int write_table(int folder, const char* table, unsigned long bytes, size_t have) {
  struct stat st;
  fstatat(folder, table, &st, AT_SYMLINK_NOFOLLOW);
  char temp[4200];
  snprintf(temp, sizeof temp, ".%s.tmp", table);
  int out = openat(folder, temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0) return 1;
  if (have == 0) {
    buffer[0] = ' ';
    have = 1;
  }
  for (unsigned long done = 0; done < bytes;) {
    size_t chunk = bytes - done < have ? bytes - done : have;
    ssize_t w = write(out, buffer, chunk);
    if (w <= 0) return 1;
    done += static_cast<unsigned long>(w);
  }
  if (close(out) != 0) return 1;
  return renameat(folder, temp, folder, table) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fputs("usage: cdmg2csv_io_floor DIR LIST\n", stderr);
    return 2;
  }
  mkdir(argv[1], 0777);
  int folder = open(argv[1], O_PATH | O_DIRECTORY | O_CLOEXEC);
  FILE* list = fopen(argv[2], "r");
  if (folder < 0 || list == nullptr) return 2;
  unsigned long bytes;
  char table[4096];
  char input[4096];
  while (fscanf(list, "%lu %4095s %4095s", &bytes, table, input) == 3) {
    long have = read_input(input);
    if (have < 0 || write_table(folder, table, bytes, static_cast<size_t>(have)) != 0) {
      fprintf(stderr, "cdmg2csv_io_floor: %s: failed\n", input);
      return 1;
    }
  }
  fclose(list);
  return 0;
}
