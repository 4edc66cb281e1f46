// The floor of a conversion run: the least any converter must do on the sample recording. It
// reads the three component files and the output name with read(2) and writes a console dialogue
// of the same size and a table of the same size (3000 rows of 41 bytes) with write(2); it parses
// and edits nothing. Its cost is process start, loading and the system calls, which is what a
// user waits for when a conversion is done well.
//
// With arguments, `cdmg2csv_floor BYTES FILE...` is the floor of a named-file run: it reads
// each FILE whole and writes BYTES bytes (the size of the table) to standard output.
//
// Only system calls and the C library, linked the usual way against the shared C library alone:
// it must not load the C++ runtime (the build links it with --as-needed).
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr unsigned long kTableBytes = 3000UL * 41UL;
constexpr unsigned long kBlock = 64UL * 1024UL;

// One buffer for everything, as small a footprint as the work allows.
char buffer[kBlock];

const char kDialogue[] =
    " Program for Reading CDMG-TYpe Strong Motion Data\n"
    "\n"
    " Enter 1st File Name of 3 Components\n"
    " Enter 2nd File Name of 3 Components\n"
    " Enter 3rd File Name of 3 Components\n"
    "  assumed dt & nt =  0.0199999996 3000\n"
    " TITLE OF THE FIRST COMPONENT                                                    \n"
    " TITLE OF THE SECOND COMPONENT                                                   \n"
    " TITLE OF THE THIRD COMPONENT                                                    \n"
    "\n"
    " Enter Output Acceleration File Name (CSV format)\n";

void read_whole(int fd) {
  while (read(fd, buffer, kBlock) > 0) {
  }
}

}  // namespace

// The named-file floor: read every file, write `bytes` bytes.
int named_files(int argc, char** argv) {
  unsigned long bytes = 0;
  for (const char* p = argv[1]; *p >= '0' && *p <= '9'; ++p)
    bytes = bytes * 10 + static_cast<unsigned long>(*p - '0');
  for (int i = 2; i < argc; ++i) {
    int fd = open(argv[i], O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 2;
    read_whole(fd);
    close(fd);
  }
  for (unsigned long done = 0; done < bytes;) {
    unsigned long chunk = bytes - done < kBlock ? bytes - done : kBlock;
    ssize_t w = write(STDOUT_FILENO, buffer, chunk);
    if (w <= 0) return 6;
    done += static_cast<unsigned long>(w);
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc > 1) return named_files(argc, argv);
  static const char* const kInputs[] = {"KTZ-N00.txt", "KTZ-N90.txt", "KTZ-UP.txt"};
  for (const char* name : kInputs) {
    int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 2;
    read_whole(fd);
    close(fd);
  }
  if (write(STDOUT_FILENO, kDialogue, sizeof kDialogue - 1) < 0) return 3;

  char name[81];
  ssize_t n = read(STDIN_FILENO, name, sizeof name - 1);
  if (n <= 0) return 4;
  while (n > 0 && (name[n - 1] == '\n' || name[n - 1] == ' ')) --n;
  name[n] = '\0';

  int out = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) return 5;
  for (unsigned long done = 0; done < kTableBytes;) {
    unsigned long chunk = kTableBytes - done < kBlock ? kTableBytes - done : kBlock;
    ssize_t w = write(out, buffer, chunk);
    if (w <= 0) return 6;
    done += static_cast<unsigned long>(w);
  }
  return close(out) == 0 ? 0 : 7;
}
