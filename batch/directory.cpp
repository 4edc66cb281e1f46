#include "batch/directory.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <utility>

#include "archive/members.hpp"
#include "archive/zip.hpp"
#include "batch/input.hpp"
#include "batch/interrupts.hpp"
#include "batch/output.hpp"
#include "batch/pool.hpp"
#include "batch/progress.hpp"

namespace batch {

namespace {

std::string base_name(const std::string& path) {
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  std::size_t slash = path.rfind('/', end - 1);
  return path.substr(slash == std::string::npos ? 0 : slash + 1,
                     end - (slash == std::string::npos ? 0 : slash + 1));
}

std::string message(const std::string& text) {
  return "cdmg2csv: " + text + "\n";
}

std::string system_error(const std::string& path, int error) {
  return path + ": " + std::strerror(error);
}

// A V2 file as the listing found it: its name in messages and the table it gives.
struct LeafName {
  std::string display;
  std::string target;
};

// One item of work: a plain V2 file, or one member of a top-level archive (a V2 member, or a
// nested archive with all of its V2 members), or an input already refused by the listing.
struct Unit {
  std::size_t input = 0;
  std::optional<archive::Entry> entry;  ///< set for an archive member
  std::vector<LeafName> leaves;         ///< the V2 files it gives
  std::string refusal;                  ///< set when the input is refused as a whole
};

// A file that is open for the scope of the object.
struct OpenFile {
  int fd = -1;
  explicit OpenFile(const std::string& path) : fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~OpenFile() {
    if (fd >= 0) close(fd);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
};

// Lists the units of one input: the file itself, or the members of an archive that give V2
// files. A refused input gives one unit carrying its refusal.
std::vector<Unit> list_input(const DirectoryRun& run, std::size_t input) {
  const std::string& file = run.files[input];
  Unit refused;
  refused.input = input;
  refused.leaves.push_back({file, ""});
  OpenFile in(file);
  struct stat st;
  if (in.fd < 0 || fstat(in.fd, &st) != 0) {
    refused.refusal = system_error(file, errno);
    return {refused};
  }
  if (S_ISDIR(st.st_mode)) {
    refused.refusal = system_error(file, EISDIR);
    return {refused};
  }
  char head[4];
  ssize_t n = pread(in.fd, head, sizeof head, 0);
  if (n < 0) {
    refused.refusal = system_error(file, errno);
    return {refused};
  }
  if (!archive::is_zip(std::string_view(head, static_cast<std::size_t>(n)))) {
    Unit unit;
    unit.input = input;
    unit.leaves.push_back({file, table_for_file(run.directory, file)});
    return {unit};
  }
  std::string error;
  std::unique_ptr<archive::Zip> zip = archive::Zip::open_file(in.fd, error);
  std::vector<archive::Entry> entries;
  if (zip) entries = zip->entries(error);
  if (!error.empty()) {
    refused.refusal = file + ": " + error;
    return {refused};
  }
  std::string folder = folder_for_archive(run.directory, file) + "/";
  std::vector<Unit> units;
  archive::Buffer scratch;
  // Every V2 member is taken from the budget at its stated size, so that an archive that would
  // pass the bound is refused as a whole before anything is converted, whatever the jobs.
  archive::Budget budget(zip->size(), run.max_ratio);
  for (const archive::Entry& entry : entries) {
    Unit unit;
    unit.input = input;
    unit.entry = entry;
    archive::walk_member(
        *zip, entry, file, "", false, scratch, budget, [&](const archive::Leaf& leaf) {
          unit.leaves.push_back(
              {leaf.display, leaf.error.empty() ? folder + leaf.path + ".csv" : ""});
          return true;
        });
    if (budget.passed()) {
      refused.refusal = file + ": " + budget.refusal();
      return {refused};
    }
    if (!unit.leaves.empty()) units.push_back(std::move(unit));
  }
  if (units.empty()) {
    refused.refusal = file + ": no V2 member in the archive: refused";
    return {refused};
  }
  return units;
}

// Reports two inputs that would give the same table, or a table that another input needs as a
// folder. Returns the report, or "" when every target is distinct.
std::string clashing_targets(const std::vector<Unit>& units, const std::string& directory) {
  std::map<std::string, const std::string*> tables;
  std::set<std::string> folders;
  for (const Unit& unit : units) {
    for (const LeafName& leaf : unit.leaves) {
      if (leaf.target.empty()) continue;
      auto [it, fresh] = tables.emplace(leaf.target, &leaf.display);
      if (!fresh) {
        return message(*it->second + " and " + leaf.display + " would both be converted to " +
                       leaf.target + "; nothing written");
      }
      for (std::size_t slash = leaf.target.rfind('/');
           slash != std::string::npos && slash > directory.size();
           slash = leaf.target.rfind('/', slash - 1)) {
        folders.insert(leaf.target.substr(0, slash));
      }
    }
  }
  for (const auto& [target, display] : tables) {
    if (folders.count(target) != 0) {
      return message(target + " would be both the table of " + *display +
                     " and a folder of tables; nothing written");
    }
  }
  return "";
}

// Reports a table that would replace one of the inputs (a V2 file named NAME.csv converted into
// its own folder), or "" when none would.
std::string overwritten_input(const std::vector<Unit>& units,
                              const std::vector<std::string>& files) {
  std::map<std::pair<dev_t, ino_t>, const std::string*> inputs;
  struct stat st;
  for (const std::string& file : files) {
    if (stat(file.c_str(), &st) == 0) inputs.emplace(std::make_pair(st.st_dev, st.st_ino), &file);
  }
  for (const Unit& unit : units) {
    for (const LeafName& leaf : unit.leaves) {
      if (leaf.target.empty() || stat(leaf.target.c_str(), &st) != 0) continue;
      auto it = inputs.find({st.st_dev, st.st_ino});
      if (it != inputs.end()) {
        return message(leaf.display + " would be converted to " + leaf.target +
                       ", which is the input " + *it->second + "; nothing written");
      }
    }
  }
  return "";
}

// What one unit came to: its report lines in order and its counts.
struct UnitResult {
  std::string lines;
  std::size_t converted = 0;
  std::size_t refused = 0;
  bool done = false;
};

// What one worker keeps between units: its buffers and the archive it read last.
struct WorkerState {
  archive::Buffer v2;
  archive::Buffer table;
  std::size_t archive_input = SIZE_MAX;
  std::unique_ptr<OpenFile> archive_file;
  std::unique_ptr<archive::Zip> zip;
  std::string archive_error;
};

class DirectoryConverter {
 public:
  DirectoryConverter(const DirectoryRun& run, std::vector<Unit> units)
      : run_(run), units_(std::move(units)), results_(units_.size()) {}

  int convert();

 private:
  void convert_unit(std::size_t index, WorkerState& state);
  // The work of convert_unit: reads and converts the unit's files into `result`.
  void convert_unit_files(const Unit& unit, const std::string& file, WorkerState& state,
                          UnitResult& result);
  // Converts one V2 file's bytes and writes its table; adds to `result`.
  void convert_leaf(const std::string& display, std::string_view bytes, const std::string& target,
                    WorkerState& state, UnitResult& result);
  archive::Zip* archive_of(std::size_t input, WorkerState& state);

  const DirectoryRun& run_;
  std::vector<Unit> units_;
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
    state.archive_error.clear();
    state.archive_input = input;
    const std::string& file = run_.files[input];
    state.archive_file = std::make_unique<OpenFile>(file);
    if (state.archive_file->fd < 0) {
      state.archive_error = system_error(file, errno);
    } else {
      state.zip = archive::Zip::open_file(state.archive_file->fd, state.archive_error);
      if (!state.zip) state.archive_error = file + ": " + state.archive_error;
    }
  }
  return state.zip.get();
}

void DirectoryConverter::convert_leaf(const std::string& display, std::string_view bytes,
                                      const std::string& target, WorkerState& state,
                                      UnitResult& result) {
  std::string refusal = run_.convert(bytes, display, state.table);
  if (!refusal.empty()) {
    result.lines += message(display + ":" + refusal);
    ++result.refused;
  } else if (std::string error = output_.write(target, state.table.view()); !error.empty()) {
    result.lines += message(error);
    ++result.refused;
  } else {
    ++result.converted;
  }
  files_done_.fetch_add(1, std::memory_order_relaxed);
  bytes_done_.fetch_add(bytes.size(), std::memory_order_relaxed);
}

void DirectoryConverter::convert_unit(std::size_t index, WorkerState& state) {
  const Unit& unit = units_[index];
  UnitResult result;
  const std::string& file = run_.files[unit.input];
  try {
    convert_unit_files(unit, file, state, result);
  } catch (const std::bad_alloc&) {
    // An exception would end the process from this worker. The unit's files not yet done are
    // refused; the buffers go, so that the next unit starts afresh.
    const std::size_t done = result.converted + result.refused;
    const std::size_t left = unit.leaves.size() > done ? unit.leaves.size() - done : 0;
    result.lines += message(file + ": " + std::strerror(ENOMEM));
    result.refused += left;
    files_done_.fetch_add(left, std::memory_order_relaxed);
    state = WorkerState{};
  }
  std::lock_guard<std::mutex> lock(mutex_);
  result.done = true;
  results_[index] = std::move(result);
  changed_.notify_all();
}

void DirectoryConverter::convert_unit_files(const Unit& unit, const std::string& file,
                                            WorkerState& state, UnitResult& result) {
  if (!unit.refusal.empty()) {
    result.lines = message(unit.refusal);
    result.refused = 1;
    files_done_.fetch_add(1, std::memory_order_relaxed);
  } else if (!unit.entry) {
    if (int error = read_whole(file, state.v2); error != 0) {
      result.lines = message(system_error(file, error));
      result.refused = 1;
      files_done_.fetch_add(1, std::memory_order_relaxed);
    } else {
      convert_leaf(file, state.v2.view(), unit.leaves[0].target, state, result);
    }
  } else if (archive::Zip* zip = archive_of(unit.input, state); zip == nullptr) {
    result.lines = message(state.archive_error);
    result.refused = unit.leaves.size();
    files_done_.fetch_add(unit.leaves.size(), std::memory_order_relaxed);
  } else {
    std::string folder = folder_for_archive(run_.directory, file) + "/";
    // The listing has bounded the whole archive; this bounds the unit should the file have
    // changed since.
    archive::Budget budget(zip->size(), run_.max_ratio);
    archive::walk_member(
        *zip, *unit.entry, file, "", true, state.v2, budget, [&](const archive::Leaf& leaf) {
          if (stopping_.load(std::memory_order_relaxed)) return false;
          if (!leaf.error.empty()) {
            result.lines += message(leaf.display + ": " + leaf.error);
            ++result.refused;
            files_done_.fetch_add(1, std::memory_order_relaxed);
          } else {
            convert_leaf(leaf.display, leaf.bytes, folder + leaf.path + ".csv", state, result);
          }
          return true;
        });
  }
}

int DirectoryConverter::convert() {
  std::size_t total = 0;
  for (const Unit& unit : units_) total += unit.leaves.size();

  Interrupts interrupts([this] {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_.store(true);
    changed_.notify_all();
  });
  std::string error = output_.make_folders(run_.directory);
  if (!error.empty()) {
    write_text(STDERR_FILENO, message(error));
    return 1;
  }

  Progress progress(STDERR_FILENO, total);
  std::size_t converted = 0;
  std::size_t refused = 0;
  {
    std::vector<WorkerState> states(std::min<std::size_t>(run_.jobs, units_.size()) + 1);
    WorkerPool pool(units_.size(), run_.jobs, [&](std::size_t index, unsigned worker) {
      if (!stopping_.load(std::memory_order_relaxed)) {
        convert_unit(index, states[worker]);
      }
    });
    std::size_t next = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    while (next < units_.size() && !stopping_.load()) {
      if (results_[next].done) {
        UnitResult result = std::move(results_[next]);
        ++next;
        lock.unlock();
        if (!result.lines.empty()) progress.message(result.lines);
        converted += result.converted;
        refused += result.refused;
        lock.lock();
        continue;
      }
      changed_.wait_for(lock, std::chrono::milliseconds(100));
      lock.unlock();
      progress.update(files_done_.load(), bytes_done_.load());
      lock.lock();
    }
    lock.unlock();
    if (stopping_.load()) pool.stop();
    pool.join();
  }
  output_.remove_empty_folders();
  progress.clear();
  if (interrupts.received() != 0) interrupts.end_by_signal();
  write_text(STDERR_FILENO,
             message("converted " + std::to_string(converted) + " of " + std::to_string(total) +
                     " files; " + std::to_string(refused) + " refused"));
  return refused == 0 ? 0 : 1;
}

}  // namespace

std::string table_for_file(const std::string& directory, const std::string& file) {
  return directory + "/" + archive::without_extension(base_name(file)) + ".csv";
}

std::string folder_for_archive(const std::string& directory, const std::string& file) {
  return directory + "/" + archive::without_extension(base_name(file));
}

int convert_to_directory(const DirectoryRun& given) {
  DirectoryRun run = given;
  while (run.directory.size() > 1 && run.directory.back() == '/') run.directory.pop_back();
  if (run.jobs == 0) run.jobs = 1;
  std::vector<std::vector<Unit>> listed(run.files.size());
  {
    WorkerPool pool(run.files.size(), run.jobs, [&](std::size_t input, unsigned) {
      try {
        listed[input] = list_input(run, input);
      } catch (const std::bad_alloc&) {  // an exception would end the process from a worker
        Unit refused;
        refused.input = input;
        refused.leaves.push_back({run.files[input], ""});
        refused.refusal = system_error(run.files[input], ENOMEM);
        listed[input] = {refused};
      }
    });
  }
  std::vector<Unit> units;
  for (auto& list : listed) {
    for (Unit& unit : list) units.push_back(std::move(unit));
  }
  std::string clash = clashing_targets(units, run.directory);
  if (clash.empty()) clash = overwritten_input(units, run.files);
  if (!clash.empty()) {
    write_text(STDERR_FILENO, clash);
    return 1;
  }
  return DirectoryConverter(run, std::move(units)).convert();
}

}  // namespace batch
