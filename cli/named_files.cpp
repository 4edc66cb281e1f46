#include "cli/named_files.hpp"

#include <fcntl.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "archive/zip.hpp"
#include "batch/pool.hpp"
#include "cli/archive_input.hpp"
#include "cli/directory_mode.hpp"
#include "cli/options.hpp"
#include "cli/output.hpp"
#include "files/input.hpp"
#include "report/report.hpp"
#include "v2/reader.hpp"
#include "v2/table.hpp"

#ifndef CDMG2CSV_VERSION
#error "CDMG2CSV_VERSION must be defined by the build"
#endif

namespace cli {

namespace {

// Bytes of table handed to the system at once: a buffer that stays in the cache and costs few
// page faults, at a few system calls per megabyte.
constexpr std::size_t kChunk = 64u << 10;

// One input: its name as given (an archive's member as ARCHIVE/MEMBER), its bytes and what the
// reader made of them, or why it could not be read.
struct Input {
  std::string name;
  archive::Buffer bytes;
  v2::Reading reading;
  std::string failure;  ///< the message body, when unreadable
};

void report_refusal(const std::string& name, std::size_t record, const std::string& what) {
  report::say(report::quote(name) + ":" + std::to_string(record) + ": " + what);
}

// Reads every input, the V2 members of an archive each as an input of its own, then checks
// them on `jobs` workers; reports each refusal, in the order of the inputs. True when all are
// good.
bool read_inputs(const Options& options, std::vector<Input>& inputs) {
  std::size_t standard_input = SIZE_MAX;  // read once, used wherever it is named
  for (const std::string& name : options.files) {
    Input in;
    in.name = name;
    if (name == "-" && standard_input != SIZE_MAX) {
      const archive::Buffer& first = inputs[standard_input].bytes;
      in.bytes.resize(first.size());
      if (first.size() != 0) std::memcpy(in.bytes.data(), first.view().data(), first.size());
    } else if (int error = files::read_whole(name, in.bytes); error != 0) {
      in.failure = report::about(name, std::strerror(error));
      inputs.push_back(std::move(in));
      continue;
    }
    if (archive::is_zip(in.bytes.view())) {
      for (ArchiveMember& m : archive_members(name, in.bytes.view(), options.max_ratio)) {
        inputs.push_back({std::move(m.name), std::move(m.bytes), {}, std::move(m.failure)});
      }
      continue;
    }
    if (name == "-") standard_input = inputs.size();
    inputs.push_back(std::move(in));
  }
  unsigned jobs = options.jobs != 0 ? options.jobs : batch::available_cpus();
  batch::WorkerPool(inputs.size(), jobs, [&](std::size_t i, unsigned) {
    if (inputs[i].failure.empty()) {
      try {
        inputs[i].reading = v2::read_v2(inputs[i].bytes.view(), options.quantity);
      } catch (const std::bad_alloc&) {  // an exception would end the process from a worker
        inputs[i].failure = report::about(inputs[i].name, std::strerror(ENOMEM));
      }
    }
  }).join();
  bool good = true;
  for (const Input& in : inputs) {
    if (!in.failure.empty()) {
      report::say(in.failure);
      good = false;
    } else if (in.reading.refusal) {
      report_refusal(in.name, in.reading.refusal->record, in.reading.refusal->what);
      good = false;
    }
  }
  return good;
}

// Hands what is buffered to the system; false, with the message, when it refuses.
bool flush_standard_output() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  report::say(std::string("standard output: ") + std::strerror(errno));
  return false;
}

// Reads and checks every input, then writes their one table to `output`; 0 or 1, each failure
// reported.
int convert(const Options& options, TableOutput& output) {
  std::vector<Input> inputs;
  if (!read_inputs(options, inputs)) {
    output.discard();
    return 1;
  }
  std::vector<const v2::Channel*> columns;
  std::vector<const std::string*> files;  // the name of each column's file
  for (const Input& in : inputs) {
    for (const v2::Channel& c : in.reading.channels) {
      columns.push_back(&c);
      files.push_back(&in.name);
    }
  }
  if (std::size_t other = v2::first_other_interval(columns); other < columns.size()) {
    const v2::Channel& first = *columns.front();
    const v2::Channel& c = *columns[other];
    report_refusal(*files[other], c.descriptor_record,
                   "interval " + std::string(c.interval) + " sec differs from " +
                       std::string(first.interval) + " sec in " + report::quote(*files.front()) +
                       ":" + std::to_string(first.descriptor_record));
    output.discard();
    return 1;
  }

  v2::TableWriter writer(std::move(columns));
  const std::size_t room = std::max(writer.min_capacity(), std::min(kChunk, writer.max_size()));
  std::unique_ptr<char[]> buffer(new char[room]);  // not cleared: only what is written is sent
  while (!writer.done()) {
    if (!output.write({buffer.get(), writer.write(buffer.get(), room)})) return 1;
  }
  return output.commit() ? 0 : 1;
}

// Standard descriptors the caller closed are held by /dev/null, so that the files this run
// opens cannot take their numbers: a message for standard error would otherwise land in a table
// being written. Held the other way round (input for writing, outputs for reading), they still
// fail every read or write as a closed descriptor does.
void hold_closed_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // the lowest free number, `fd` itself, as the ones below it are open
      ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    }
  }
}

}  // namespace

int run_named_files(int argc, char** argv) {
  hold_closed_standard_descriptors();
  Options options = parse_options(argc, argv);
  switch (options.action) {
    case Options::Action::usage_error:
      return 2;
    case Options::Action::help:
      std::fputs(usage_text(), stdout);
      return flush_standard_output() ? 0 : 1;
    case Options::Action::version:
      std::fputs("cdmg2csv " CDMG2CSV_VERSION "\n", stdout);
      return flush_standard_output() ? 0 : 1;
    case Options::Action::convert:
      break;
  }
  // A file-size limit (ulimit -f) must refuse a write, reported like a full disk, not end the
  // process with its signal and leave the temporary file behind.
  ::signal(SIGXFSZ, SIG_IGN);
  if (options.directory) return run_directory(options);

  if (options.output) {
    // Checked before anything is read: the table would replace an input once it is complete.
    if (const std::string* input = input_named_as_table(*options.output, options.files)) {
      report::say("the table " + report::quote(*options.output) + " would replace the input " +
                  report::quote(*input) + "; nothing written");
      return 1;
    }
  }
  TableOutput output;
  try {
    if (options.output && !output.open(*options.output)) return 1;
    return convert(options, output);
  } catch (const std::bad_alloc&) {  // memory for the inputs' bookkeeping or the archives' lists
    output.discard();
    report::say(std::strerror(ENOMEM));
    return 1;
  } catch (const std::system_error& e) {  // no thread to be had for a worker
    output.discard();
    report::say(std::strerror(e.code().value()));
    return 1;
  }
}

}  // namespace cli
