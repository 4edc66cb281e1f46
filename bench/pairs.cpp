// Wall time of a program against the floor program, run in alternating pairs on one CPU.
//
//   cdmg2csv_pairs PAIRS CPU FOLDER INPUT PROGRAM FLOOR [PROGRAM_ARGS FLOOR_ARGS]
//
// PROGRAM_ARGS and FLOOR_ARGS, when given, are blank-separated argument lists for each.
//
// Each run starts in FOLDER with INPUT as its standard input and /dev/null as its standard output
// and error, pinned to CPU. A pair is one run of each, their order alternating from pair to pair
// so that neither always runs on a warmer machine; the ratio of the pair is PROGRAM's time over
// FLOOR's. Prints the median ratio with its quartiles, the median time of each, the largest peak
// resident memory and minor page faults of any of its runs, as key=value lines. Exit status 1
// when a run fails.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Run {
  double ms = 0;
  long maxrss_kb = 0;
  long minflt = 0;
};

double now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

bool run_once(const char* program, const std::vector<std::string>& args, const char* folder,
              const char* input, Run& run) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  double start = now_ms();
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    int in = open(input, O_RDONLY);
    int null = open("/dev/null", O_WRONLY);
    if (in < 0 || null < 0 || chdir(folder) != 0) _exit(126);
    dup2(in, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    close(in);
    close(null);
    execv(program, argv.data());
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  if (wait4(pid, &status, 0, &ru) != pid) return false;
  run.ms = now_ms() - start;
  run.maxrss_kb = ru.ru_maxrss;
  run.minflt = ru.ru_minflt;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  double pos = q * static_cast<double>(v.size() - 1);
  auto lo = static_cast<std::size_t>(pos);
  std::size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (pos - static_cast<double>(lo));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7 && argc != 9) {
    std::fprintf(stderr,
                 "usage: %s PAIRS CPU FOLDER INPUT PROGRAM FLOOR [PROGRAM_ARGS FLOOR_ARGS]\n",
                 argv[0]);
    return 2;
  }
  int pairs = std::atoi(argv[1]);
  int cpu = std::atoi(argv[2]);
  const char* folder = argv[3];
  const char* input = argv[4];
  const char* programs[2] = {argv[5], argv[6]};
  std::vector<std::string> args[2];
  for (int k = 0; argc == 9 && k < 2; ++k) {
    std::istringstream words(argv[7 + k]);
    for (std::string w; words >> w;) args[k].push_back(w);
  }

  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0) {
    std::perror("sched_setaffinity");
    return 2;
  }

  Run run;
  for (int warm = 0; warm < 5; ++warm) {  // page cache, branch predictors, the file to rewrite
    for (int k = 0; k < 2; ++k) {
      if (!run_once(programs[k], args[k], folder, input, run)) {
        std::fprintf(stderr, "%s failed\n", programs[k]);
        return 1;
      }
    }
  }

  std::vector<double> ratio, ms[2];
  long maxrss[2] = {0, 0}, minflt[2] = {0, 0};
  for (int i = 0; i < pairs; ++i) {
    Run r[2];
    for (int k = 0; k < 2; ++k) {
      int which = (i % 2 == 0) ? k : 1 - k;
      if (!run_once(programs[which], args[which], folder, input, r[which])) {
        std::fprintf(stderr, "%s failed\n", programs[which]);
        return 1;
      }
    }
    ratio.push_back(r[0].ms / r[1].ms);
    for (int k = 0; k < 2; ++k) {
      ms[k].push_back(r[k].ms);
      maxrss[k] = std::max(maxrss[k], r[k].maxrss_kb);
      minflt[k] = std::max(minflt[k], r[k].minflt);
    }
  }
  // One key=value line per subject, for people and scripts alike.
  std::printf("pairs=%d cpu=%d\n", pairs, cpu);
  std::printf("ratio_median=%.3f ratio_q1=%.3f ratio_q3=%.3f\n", quantile(ratio, 0.5),
              quantile(ratio, 0.25), quantile(ratio, 0.75));
  for (int k = 0; k < 2; ++k) {
    const char* who = k == 0 ? "program" : "floor";
    std::printf("%s_ms=%.3f %s_rss_kb=%ld %s_minor_faults=%ld\n", who, quantile(ms[k], 0.5), who,
                maxrss[k], who, minflt[k]);
  }
  return 0;
}
