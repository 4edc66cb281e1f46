#include "batch/run.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "archive/members.hpp"
#include "archive/zip.hpp"
#include "batch/heap.hpp"
#include "batch/interrupts.hpp"
#include "batch/output.hpp"
#include "batch/pool.hpp"
#include "batch/progress.hpp"
#include "files/input.hpp"
#include "metadata/output.hpp"
#include "report/report.hpp"

namespace batch {

namespace {

// What one unit came to: its report lines in order and its counts.
struct UnitResult {
  std::string lines;
  std::string catalog_rows;  // of the tables written, in order
  std::size_t converted = 0;
  std::size_t refused = 0;
  bool done = false;
};

// A file that is open for the scope of the object.
struct OpenFile {
  int fd = -1;
  explicit OpenFile(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
};

// What one worker keeps between units: its buffers and the archive it read last.
struct WorkerState {
  archive::Buffer v2;
  archive::Buffer table;
  Described described;
  std::size_t archive_input = SIZE_MAX;
  std::unique_ptr<OpenFile> archive_file;
  std::unique_ptr<archive::Zip> zip;
  std::string archive_error;
  std::unique_ptr<HeapRoom> heap;  // the room its values take in the heap
  bool ready = false;              // its buffers are taken
};

// The name of the metadata file beside the table `table` (a path under DIR), without folders.
std::string metadata_name(std::string_view table) {
  const std::string path = metadata_path(table);
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

class DirectoryConverter {
 public:
  DirectoryConverter(const DirectoryRun& run, Plan plan)
      : run_(run), plan_(std::move(plan)), results_(plan_.units.size()) {}

  int convert();

 private:
  void convert_unit(std::size_t index, WorkerState& state);
  // Takes a worker's buffers before its first file, as far as memory allows.
  void prepare(WorkerState& state) const;
  // The work of convert_unit: reads and converts the unit's files into `result`.
  void convert_unit_files(const Unit& unit, WorkerState& state, UnitResult& result);
  // Converts one V2 file's bytes and writes its table; adds to `result`.
  void convert_file(const PlannedFile& file, std::size_t input, std::string_view bytes,
                    WorkerState& state, UnitResult& result);
  // Writes DIR/catalog.csv: the header row and `rows`; false, reported, when that fails.
  bool write_catalog(const std::string& rows);
  // A file refused without being converted; adds to `result`.
  void refuse(std::string_view body, std::size_t count, UnitResult& result);
  archive::Zip* archive_of(std::size_t input, WorkerState& state);
  int summary(std::size_t converted, std::size_t refused) const;

  const DirectoryRun& run_;
  Plan plan_;
  OutputTree output_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<UnitResult> results_;
  std::atomic<std::size_t> files_done_{0};
  std::atomic<std::uint64_t> bytes_done_{0};
  std::atomic<bool> stopping_{false};
};

archive::Zip* DirectoryConverter::archive_of(std::size_t input, WorkerState& state) {
  if (state.archive_input != input) {
    state.zip.reset();
    state.archive_file.reset();
    state.archive_error.clear();
    state.archive_input = input;
    const std::string& file = run_.files[input];
    if (const archive::Buffer* held = plan_.held[input].get()) {
      state.zip = archive::Zip::open_memory(held->view(), state.archive_error);
    } else {
      state.archive_file = std::make_unique<OpenFile>(file);
      if (state.archive_file->fd < 0) {
        state.archive_error = std::strerror(errno);
      } else {
        state.zip = archive::Zip::open_file(state.archive_file->fd, state.archive_error);
      }
    }
    if (!state.zip) state.archive_error = report::about(file, state.archive_error);
  }
  return state.zip.get();
}

void DirectoryConverter::refuse(std::string_view body, std::size_t count, UnitResult& result) {
  result.lines += report::line(body);
  result.refused += count;
  files_done_.fetch_add(count, std::memory_order_relaxed);
}

void DirectoryConverter::convert_file(const PlannedFile& file, std::size_t input,
                                      std::string_view bytes, WorkerState& state,
                                      UnitResult& result) {
  if (!file.refusal.empty()) {
    refuse(file.refusal, 1, result);
    return;
  }
  std::string refusal = run_.convert({bytes, file.display, run_.files[input], file.table},
                                     state.table, state.described);
  std::string error;
  if (!refusal.empty()) {
    result.lines += report::line(report::quote(file.display) + ":" + refusal);
    ++result.refused;
  } else if (error = output_.write(file.table, state.table.view(), metadata_name(file.table),
                                   state.described.metadata);
             !error.empty()) {
    result.lines += report::line(error);
    ++result.refused;
  } else {
    result.catalog_rows += state.described.catalog_rows;
    ++result.converted;
  }
  files_done_.fetch_add(1, std::memory_order_relaxed);
  bytes_done_.fetch_add(bytes.size(), std::memory_order_relaxed);
}

void DirectoryConverter::prepare(WorkerState& state) const {
  // Room for the largest file of the run (as usual sizes go), taken before the worker's first
  // file: no buffer grows later (a copy of what it held, into pages never touched before), and a
  // megabyte or more is mapped in huge pages, one page fault where 4 KiB pages take 512. On a
  // virtual machine a fault costs tens of microseconds, and the faults of several workers wait for
  // each other in the host. A table is seldom longer than its record file; the values and strings
  // of a file take a fraction of its size. Beyond a few megabytes a file costs far more than its
  // buffers' growth, and memory is not to be held before a file needs it.
  constexpr std::uint64_t kMostPrepared = 4u << 20;
  state.ready = true;
  const std::size_t room = static_cast<std::size_t>(std::min(plan_.largest + 1, kMostPrepared));
  try {
    state.v2.reserve(std::max(room, archive::kHugeRoom));
    state.table.reserve(std::max(room, archive::kHugeRoom));
    state.heap = std::make_unique<HeapRoom>(room);
  } catch (const std::bad_alloc&) {
    // Each file takes what it needs as it comes, and is refused by name when it cannot.
  }
}

void DirectoryConverter::convert_unit(std::size_t index, WorkerState& state) {
  const Unit& unit = plan_.units[index];
  UnitResult result;
  try {
    if (!state.ready) prepare(state);
    convert_unit_files(unit, state, result);
  } catch (const std::bad_alloc&) {
    // An exception would end the process from this worker. The unit's files not yet done are
    // refused; the buffers go, so that the next unit starts afresh.
    const std::size_t done = result.converted + result.refused;
    const std::size_t left = unit.count() > done ? unit.count() - done : 0;
    result.lines += report::line(report::about(run_.files[unit.input], std::strerror(ENOMEM)));
    result.refused += left;
    files_done_.fetch_add(left, std::memory_order_relaxed);
    state = WorkerState{};
  }
  std::lock_guard<std::mutex> lock(mutex_);
  result.done = true;
  results_[index] = std::move(result);
  changed_.notify_all();
}

void DirectoryConverter::convert_unit_files(const Unit& unit, WorkerState& state,
                                            UnitResult& result) {
  const std::string& file = run_.files[unit.input];
  if (!unit.note.empty()) {
    result.lines = report::line(unit.note);
  } else if (!unit.refusal.empty()) {
    refuse(unit.refusal, 1, result);
  } else if (!unit.entry) {
    const PlannedFile& planned = unit.files.front();
    if (!planned.refusal.empty()) {
      refuse(planned.refusal, 1, result);
    } else if (const archive::Buffer* held = plan_.held[unit.input].get()) {
      convert_file(planned, unit.input, held->view(), state, result);
    } else if (int error = files::read_whole(file, state.v2); error != 0) {
      refuse(report::about(file, std::strerror(error)), 1, result);
    } else {
      convert_file(planned, unit.input, state.v2.view(), state, result);
    }
  } else if (archive::Zip* zip = archive_of(unit.input, state); zip == nullptr) {
    refuse(state.archive_error, unit.count(), result);
  } else {
    // The walk meets the files in the order the plan listed them.
    std::size_t next = 0;
    // The listing has bounded the whole archive; this bounds the unit should the file have
    // changed since.
    archive::Budget budget(zip->size(), run_.max_ratio);
    archive::walk_member(
        *zip, *unit.entry, file, "", true, state.v2, budget, [&](const archive::Leaf& leaf) {
          if (stopping_.load(std::memory_order_relaxed)) return false;
          if (next >= unit.files.size() || unit.files[next].display != leaf.display) {
            if (!leaf.error.empty()) {
              // A nested archive read when listed that cannot be read now (memory): its files
              // are refused with its reason.
              const std::string inside = leaf.display + "/";
              std::size_t skipped = 0;
              for (; next < unit.files.size() &&
                     unit.files[next].display.compare(0, inside.size(), inside) == 0;
                   ++next) {
                ++skipped;
              }
              if (skipped != 0) {
                refuse(report::about(leaf.display, leaf.error), skipped, result);
                return true;
              }
            }
            // The archive changed since it was listed: what is left of it is refused.
            refuse(report::about(file, "changed while it was converted"),
                   unit.files.size() - std::min(next, unit.files.size()), result);
            next = unit.files.size();
            return false;
          }
          const PlannedFile& planned = unit.files[next++];
          if (!leaf.error.empty() && planned.refusal.empty()) {
            refuse(report::about(leaf.display, leaf.error), 1, result);
          } else {
            convert_file(planned, unit.input, leaf.bytes, state, result);
          }
          return true;
        });
    if (next < unit.files.size() && !stopping_.load()) {
      refuse(report::about(file, "changed while it was converted"), unit.files.size() - next,
             result);
    }
  }
}

int DirectoryConverter::summary(std::size_t converted, std::size_t refused) const {
  report::say("converted " + std::to_string(converted) + " of " + std::to_string(plan_.total) +
              " files; " + std::to_string(refused) + " refused");
  return refused == 0 ? 0 : 1;
}

bool DirectoryConverter::write_catalog(const std::string& rows) {
  std::string text = metadata::catalog_header();
  text += rows;
  std::string error = output_.write(kCatalog, text);
  if (!error.empty()) report::say(error);
  return error.empty();
}

int DirectoryConverter::convert() {
  Interrupts interrupts([this] {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_.store(true);
    changed_.notify_all();
  });
  if (std::string error = output_.open(run_.naming.directory); !error.empty()) {
    report::say(error);
    output_.remove_empty_folders();
    return summary(0, plan_.total);
  }

  Progress progress(STDERR_FILENO, plan_.total);
  std::size_t converted = 0;
  std::size_t refused = 0;
  std::string catalog_rows;
  std::size_t next = 0;  // the first unit whose result is not taken in
  try {
    std::vector<WorkerState> states(std::min<std::size_t>(run_.jobs, plan_.units.size()) + 1);
    // Several workers take the largest units first, so that the run does not end waiting for a
    // large file started last; the reports still come in the order of the inputs.
    std::vector<std::size_t> order(plan_.units.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    if (run_.jobs > 1) {
      std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return plan_.units[a].bytes > plan_.units[b].bytes;
      });
    }
    WorkerPool pool(plan_.units.size(), run_.jobs, [&](std::size_t index, unsigned worker) {
      if (!stopping_.load(std::memory_order_relaxed)) convert_unit(order[index], states[worker]);
    });
    try {
      std::unique_lock<std::mutex> lock(mutex_);
      while (next < plan_.units.size() && !stopping_.load()) {
        if (results_[next].done) {
          UnitResult result = std::move(results_[next]);
          ++next;
          lock.unlock();
          if (!result.lines.empty()) progress.message(result.lines);
          catalog_rows += result.catalog_rows;
          converted += result.converted;
          refused += result.refused;
          lock.lock();
          continue;
        }
        lock.unlock();
        // With one job this thread is the worker: it converts the next unit itself.
        if (!pool.help()) {
          lock.lock();
          changed_.wait_for(lock, std::chrono::milliseconds(100));
          lock.unlock();
        }
        progress.update(files_done_.load(), bytes_done_.load());
        lock.lock();
      }
    } catch (...) {  // no memory for a report: the workers stop after the files in hand
      pool.stop();
      pool.join();
      throw;
    }
    if (stopping_.load()) pool.stop();
    pool.join();
    // Stopped early: the units done past the last one taken in have their tables in DIR too.
    for (std::size_t i = next; i < results_.size(); ++i) {
      if (results_[i].done) catalog_rows += results_[i].catalog_rows;
    }
  } catch (const std::bad_alloc&) {
    output_.remove_empty_folders();
    progress.clear();
    if (interrupts.received() != 0) interrupts.end_by_signal();
    report::say(std::strerror(ENOMEM));
    return 1;
  }
  progress.clear();
  bool catalog_written = true;
  try {
    // A run that wrote no table leaves no catalog of its own, so that a folder it made is
    // removed as empty; one in DIR already is replaced, as it lists another run's tables.
    if (!catalog_rows.empty() || output_.holds(kCatalog)) {
      catalog_written = write_catalog(catalog_rows);
    }
  } catch (const std::bad_alloc&) {
    report::say(report::about(output_.shown(kCatalog), std::strerror(ENOMEM)));
    catalog_written = false;
  }
  output_.remove_empty_folders();
  if (interrupts.received() != 0) interrupts.end_by_signal();
  const int status = summary(converted, refused);
  return catalog_written ? status : 1;
}

}  // namespace

int convert_to_directory(const DirectoryRun& given) {
  DirectoryRun run = given;
  std::string& directory = run.naming.directory;
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  if (run.jobs == 0) run.jobs = 1;
  Plan plan = make_plan(run.files, run.naming, run.jobs, run.max_ratio);
  if (!plan.clashes.empty()) {
    for (const std::string& clash : plan.clashes) report::say(clash);
    const std::size_t n = plan.clashes.size();
    report::say(std::to_string(n) + (n == 1 ? " clash" : " clashes") +
                " of names; nothing written" +
                (run.naming.parents ? "" : " (with --parents each input keeps its folders)"));
    return 1;
  }
  if (!plan.replaced.empty()) {
    report::say(plan.replaced + "; nothing written");
    return 1;
  }
  return DirectoryConverter(run, std::move(plan)).convert();
}

}  // namespace batch
