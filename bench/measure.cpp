// Best wall time and peak resident memory of a command, run several times.
//
//   cdmg2csv_measure RUNS COMMAND [ARG]...
//
// Runs COMMAND RUNS times one after another (its standard output and error on /dev/null), and
// prints
// "seconds=<best> maxrss_kb=<largest> user=<u> system=<s>": the fastest run's wall time, the
// largest peak of any run, and the fastest run's user and system CPU seconds.
// Exit status 1 when a run fails or is ended by a signal.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

double now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: cdmg2csv_measure RUNS COMMAND [ARG]...\n", stderr);
    return 2;
  }
  int runs = std::atoi(argv[1]);
  double best = 1e300;
  double best_user = 0;
  double best_system = 0;
  long peak = 0;
  for (int i = 0; i < runs; ++i) {
    double start = now();
    pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
      int null = open("/dev/null", O_WRONLY);
      if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
      }
      execvp(argv[2], argv + 2);
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return 1;
    double seconds = now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "cdmg2csv_measure: %s failed\n", argv[2]);
      return 1;
    }
    if (seconds < best) {
      best = seconds;
      best_user = static_cast<double>(usage.ru_utime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
      best_system = static_cast<double>(usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
    }
    if (usage.ru_maxrss > peak) peak = usage.ru_maxrss;
  }
  std::printf("seconds=%.4f maxrss_kb=%ld user=%.4f system=%.4f\n", best, peak, best_user,
              best_system);
  return 0;
}
