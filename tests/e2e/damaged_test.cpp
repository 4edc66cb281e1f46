// The program run on thousands of damaged copies of the bundled recording: bytes flipped, records
// cut or dropped, the file truncated, carriage returns, tabs, commas, slashes, stars and NUL bytes
// inserted, very long records, line ends converted. Whatever the damage, a run ends either with
// status 0 and a table of 3000 whole rows, or with the fatal report of a failed read of the
// damaged file and an abort, before any output file is made. Never a hang, a crash by another
// signal, or a partial row. The variants are made from a fixed seed, so every failure can be
// made again from its number.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.hpp"
#include "tests/support/recording.hpp"

namespace {

using test_support::TempDir;

constexpr int kVariants = 2100;
constexpr std::uint64_t kSeed = 0x6d69'6e75'7465'2121;
constexpr std::size_t kRows = 3000;
constexpr std::size_t kRowLen = 41;  // time 7, three times comma and 10, line end
constexpr std::size_t kHeaderRecords = 46;
constexpr std::size_t kLastGroupRecord = 421;  // the record that holds samples 2993-3000
const std::array<std::string, 3> kFiles = {"KTZ-N00.txt", "KTZ-N90.txt", "KTZ-UP.txt"};
const std::array<std::string, 6> kReadFailures = {
    "read start: end of file",
    "list in: end of file",
    "fmt: end of file",
    "bad repetition count: incomprehensible list input",
    "exponent field: incomprehensible list input",
    "invalid number: incomprehensible list input",
};
const std::array<std::string, 3> kEndOfFile = {"read start: end of file", "list in: end of file",
                                               "fmt: end of file"};

// Offset just after the n-th line end, or npos when there are fewer.
std::size_t after_line_ends(const std::string& text, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < n; ++i) {
    at = text.find('\n', at);
    if (at == std::string::npos) return at;
    ++at;
  }
  return at;
}

// What a variant must lead to beyond the rules that hold for every run.
enum class Expect {
  any,          // success or a fatal report
  same_table,   // the samples are untouched: the table of the undamaged recording
  end_of_file,  // the file ends before its last group: an end-of-file report, or a malformed
                // number when the cut leaves a sign without its digits
};

struct Variant {
  std::size_t file;  // index into kFiles
  std::string content;
  std::string what;  // the damage, to make it again by hand
  Expect expect = Expect::any;
  bool cut_number = false;  // the file ends in a number without digits (a sign alone)
};

// Makes damaged copies of one file. Positions fall mostly among the samples, where damage matters.
class Damager {
 public:
  Damager(std::uint64_t seed, std::string& text, std::string& what)
      : rng_(seed), s_(text), what_(what) {}

  std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : rng_() % n; }

  std::size_t position() {
    std::size_t data = after_line_ends(s_, kHeaderRecords);
    if (data == std::string::npos || below(5) == 0) data = 0;
    return data + below(s_.size() - std::min(data, s_.size()) + 1);
  }

  void note(const std::string& text) { what_ += (what_.empty() ? "" : "; ") + text; }

  void damage_once() {
    if (s_.empty()) return;
    switch (below(12)) {
      case 0: {  // flipped bits
        std::size_t n = 1 + below(4);
        for (std::size_t i = 0; i < n; ++i) {
          std::size_t p = below(s_.size());
          auto mask = static_cast<char>(1 + below(255));
          s_[p] = static_cast<char>(s_[p] ^ mask);
          note("flip " + std::to_string(static_cast<unsigned char>(mask)) + " at " +
               std::to_string(p));
        }
        break;
      }
      case 1: {  // part of a record cut out, its line end kept
        std::size_t p = std::min(position(), s_.size() - 1);
        std::size_t end = std::min(s_.find('\n', p), s_.size());
        if (end == p) break;  // nothing before the line end
        std::size_t n = 1 + below(end - p);
        s_.erase(p, n);
        note("cut " + std::to_string(n) + " at " + std::to_string(p));
        break;
      }
      case 2: {  // whole records dropped
        std::size_t start = std::min(position(), s_.size() - 1);
        while (start > 0 && s_[start - 1] != '\n') --start;
        std::size_t end = start;
        std::size_t n = 1 + below(3);
        for (std::size_t i = 0; i < n && end < s_.size(); ++i) {
          end = std::min(s_.find('\n', end), s_.size() - 1) + 1;
        }
        s_.erase(start, end - start);
        note("drop " + std::to_string(n) + " records at " + std::to_string(start));
        break;
      }
      case 3: {  // the file ends anywhere, mostly inside a record
        std::size_t p = below(s_.size());
        s_.resize(p);
        note("truncate at " + std::to_string(p));
        break;
      }
      case 4:
        insert_chars('\r', "CR");
        break;
      case 5:
        insert_chars('\t', "tab");
        break;
      case 6:
        insert_chars(',', "comma");
        break;
      case 7:
        insert_chars('/', "slash");
        break;
      case 8:
        insert_chars('*', "star");
        break;
      case 9: {  // NUL bytes, inserted or in place of a character
        std::size_t n = 1 + below(3);
        for (std::size_t i = 0; i < n; ++i) {
          std::size_t p = std::min(position(), s_.size() - 1);
          if (below(2) == 0) {
            s_[p] = '\0';
            note("NUL over " + std::to_string(p));
          } else {
            s_.insert(p, 1, '\0');
            note("NUL at " + std::to_string(p));
          }
        }
        break;
      }
      case 10: {  // a very long record: more than the layer reads at once
        static const std::array<std::string, 4> kFill = {" ", "1", "0", "0.5 "};
        const std::string& fill = kFill[below(kFill.size())];
        std::size_t n = 70000 + below(200000);
        std::string run;
        run.reserve(n + fill.size());
        while (run.size() < n) run += fill;
        std::size_t p = position();
        s_.insert(p, run);
        note("insert " + std::to_string(run.size()) + " of \"" + fill + "\" at " +
             std::to_string(p));
        break;
      }
      default: {  // converted on another system: CR LF line ends
        std::string crlf;
        crlf.reserve(s_.size() + s_.size() / 40);
        for (char c : s_) {
          if (c == '\n') crlf += '\r';
          crlf += c;
        }
        s_.swap(crlf);
        note("CR LF line ends");
        break;
      }
    }
  }

 private:
  void insert_chars(char c, const char* name) {
    std::size_t n = 1 + below(4);
    for (std::size_t i = 0; i < n; ++i) {
      std::size_t p = position();
      s_.insert(p, 1, c);
      note(std::string(name) + " at " + std::to_string(p));
    }
  }

  std::mt19937_64 rng_;
  std::string& s_;
  std::string& what_;
};

Variant make_variant(int index, const std::array<std::string, 3>& originals) {
  Variant v;
  std::mt19937_64 pick(kSeed + static_cast<std::uint64_t>(index));
  v.file = pick() % kFiles.size();
  v.content = originals[v.file];
  Damager damage(pick(), v.content, v.what);
  std::size_t times = 1 + pick() % 3;
  for (std::size_t i = 0; i < times; ++i) damage.damage_once();

  const std::string& original = originals[v.file];
  std::size_t data = after_line_ends(v.content, kHeaderRecords);
  std::size_t original_data = after_line_ends(original, kHeaderRecords);
  std::size_t last_group = after_line_ends(original, kLastGroupRecord - 1);
  if (v.what == "CR LF line ends" ||
      (data != std::string::npos &&
       v.content.compare(data, std::string::npos, original, original_data) == 0)) {
    v.expect = Expect::same_table;  // only header records changed, or only the line ends
  } else if (v.content.size() <= last_group &&
             original.compare(0, v.content.size(), v.content) == 0) {
    v.expect = Expect::end_of_file;  // a plain cut before the last group
    std::size_t last = v.content.find_last_of(" \t\n");
    std::string tail = v.content.substr(last == std::string::npos ? 0 : last + 1);
    v.cut_number = !tail.empty() && tail.find_first_of("0123456789") == std::string::npos;
  }
  return v;
}

// Checks one run; returns what is wrong, or an empty string.
std::string check_run(const Variant& v, const test_support::RunResult& r, const TempDir& dir,
                      const std::string& expected_table) {
  if (r.timed_out) return "no end within the time limit";
  bool has_output = dir.exists("out.csv");
  if (r.exit_code == 0) {
    if (!r.err.empty()) return "status 0 with a report: " + r.err;
    if (!has_output) return "status 0 without an output file";
    std::string table = dir.read("out.csv");
    if (table.size() != kRows * kRowLen) {
      return "status 0 with a table of " + std::to_string(table.size()) + " bytes";
    }
    for (std::size_t k = 0; k < kRows; ++k) {
      std::string_view row(table.data() + k * kRowLen, kRowLen);
      std::string_view want(expected_table.data() + k * kRowLen, kRowLen);
      if (row.back() != '\n' || row.substr(0, 8) != want.substr(0, 8) || row[18] != ',' ||
          row[29] != ',') {
        return "row " + std::to_string(k + 1) + " is malformed: " + std::string(row);
      }
    }
    if (v.expect == Expect::same_table && table != expected_table) {
      return "the samples were untouched but the table differs";
    }
    if (v.expect == Expect::end_of_file) return "status 0 for a file cut before its last group";
    return {};
  }
  if (r.signal != SIGABRT) {
    return "ended with status " + std::to_string(r.exit_code) + ", signal " +
           std::to_string(r.signal) + "; error stream:\n" + r.err;
  }
  if (has_output) return "an output file after a failed read";
  if (v.expect == Expect::same_table) {
    return "failed although the samples were untouched:\n" + r.err;
  }
  std::vector<std::string> lines = test_support::lines_of(r.err);
  std::vector<std::string> allowed(kReadFailures.begin(), kReadFailures.end());
  if (v.expect == Expect::end_of_file) {
    allowed.assign(kEndOfFile.begin(), kEndOfFile.end());
    if (v.cut_number) allowed.push_back("invalid number: incomprehensible list input");
  }
  if (lines.size() != 4 || std::find(allowed.begin(), allowed.end(), lines[0]) == allowed.end() ||
      lines[1] != "apparent state: unit 11 named " + kFiles[v.file] ||
      (lines[2] != "last format: list io" && lines[2] != "last format: (a80)") ||
      lines[3] != "lately reading sequential formatted external IO") {
    return "unexpected report:\n" + r.err;
  }
  return {};
}

// One worker process: runs the variants first, first + step, ... one after the other, and writes
// one entry per variant to `results`: "index succeeded expectation length", a line end, and that
// many bytes of what was wrong.
void run_share(int first, int step, const std::array<std::string, 3>& originals,
               const std::string& expected_table, const std::string& results) {
  std::string out;
  {
    TempDir dir;  // the three files stay; the damaged one is put back after each run
    dir.copy_sample();
    for (int i = first; i < kVariants; i += step) {
      Variant v = make_variant(i, originals);
      dir.write(kFiles[v.file], v.content);
      ::unlink(dir.file("out.csv").c_str());
      auto r = test_support::run_in(dir, "out.csv\n");
      std::string wrong = check_run(v, r, dir, expected_table);
      dir.write(kFiles[v.file], originals[v.file]);
      if (!wrong.empty()) {
        wrong =
            "variant " + std::to_string(i) + " (" + kFiles[v.file] + ": " + v.what + "): " + wrong;
      }
      out += std::to_string(i) + " " + (r.exit_code == 0 ? "1 " : "0 ") +
             std::to_string(static_cast<int>(v.expect)) + " " + std::to_string(wrong.size()) +
             "\n" + wrong;
    }
  }
  test_support::write_file(results, out);
}

TEST(DamagedRecordings, EveryRunEndsInAWholeTableOrTheFatalReport) {
  std::array<std::string, 3> originals;
  for (std::size_t i = 0; i < kFiles.size(); ++i) {
    originals[i] = test_support::read_file(test_support::sample_dir() + "/" + kFiles[i]);
  }
  const std::string& expected_table = test_support::sample_conversion().table;
  ASSERT_EQ(expected_table.size(), kRows * kRowLen);

  // A program built with the address sanitizer checks for leaks at every successful end; that is
  // the business of other tests, and here it would take most of the time.
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string saved_asan = asan != nullptr ? asan : "";
  ::setenv("ASAN_OPTIONS",
           (saved_asan.empty() ? "" : saved_asan + ":").append("detect_leaks=0").c_str(), 1);

  // Worker processes rather than threads: a process that starts children while other threads of
  // it keep writing its memory pays for every page it touches until each child has started.
  TempDir results;
  int n = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 2u, 8u));
  std::vector<pid_t> workers;
  for (int w = 0; w < n; ++w) {
    pid_t pid = ::fork();
    if (pid == 0) {
      run_share(w, n, originals, expected_table, results.file("worker-" + std::to_string(w)));
      ::_exit(testing::Test::HasFailure() ? 1 : 0);
    }
    ASSERT_GT(pid, 0) << "fork failed";
    workers.push_back(pid);
  }
  for (pid_t pid : workers) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "a worker process failed its own checks or ended abnormally (status " << status << ")";
  }
  if (asan != nullptr) {
    ::setenv("ASAN_OPTIONS", saved_asan.c_str(), 1);
  } else {
    ::unsetenv("ASAN_OPTIONS");
  }

  int runs = 0;
  int successes = 0;
  std::array<int, 3> expected_kinds{};
  std::vector<std::string> failures;
  for (int w = 0; w < n; ++w) {
    std::string text = results.read("worker-" + std::to_string(w));
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t nl = text.find('\n', at);
      ASSERT_NE(nl, std::string::npos);
      std::istringstream head(text.substr(at, nl - at));
      int index = 0, succeeded = 0, expect = 0;
      std::size_t length = 0;
      head >> index >> succeeded >> expect >> length;
      ++runs;
      successes += succeeded;
      ++expected_kinds[static_cast<std::size_t>(expect)];
      if (length > 0) failures.push_back(text.substr(nl + 1, length));
      at = nl + 1 + length;
    }
  }

  RecordProperty("variants", runs);
  RecordProperty("successes", successes);
  std::cout << runs << " variants: " << successes << " whole tables, " << runs - successes
            << " fatal reports; " << expected_kinds[1] << " with untouched samples, "
            << expected_kinds[2] << " cut before the last group\n";
  EXPECT_EQ(runs, kVariants);
  // The variants must exercise both endings and the two stricter expectations.
  EXPECT_GT(successes, kVariants / 10);
  EXPECT_GT(runs - successes, kVariants / 10);
  EXPECT_GT(expected_kinds[1], 20);
  EXPECT_GT(expected_kinds[2], 20);
  for (std::size_t i = 0; i < failures.size() && i < 20; ++i) ADD_FAILURE() << failures[i];
  EXPECT_EQ(failures.size(), 0u);
}

}  // namespace
