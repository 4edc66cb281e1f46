#include "cli/named_files.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "archive/zip.hpp"
#include "batch/pool.hpp"
#include "cli/archive_input.hpp"
#include "cli/describe.hpp"
#include "cli/directory_mode.hpp"
#include "cli/list.hpp"
#include "cli/options.hpp"
#include "cli/output.hpp"
#include "cli/presentation.hpp"
#include "files/input.hpp"
#include "formats/kinds.hpp"
#include "metadata/output.hpp"
#include "report/report.hpp"
#include "series/compact.hpp"
#include "series/table.hpp"
#include "v2/reader.hpp"
#include "v3/table.hpp"

#ifndef CDMG2CSV_VERSION
#error "CDMG2CSV_VERSION must be defined by the build"
#endif

namespace cli {

namespace {

// Bytes of table handed to the system at once: a buffer that stays in the cache and costs few
// page faults, at a few system calls per megabyte.
constexpr std::size_t kChunk = 64u << 10;

// One input: its name as given (an archive's member as ARCHIVE/MEMBER), its bytes and what the
// reader of its kind made of them, or why it could not be read.
struct Input {
  std::string name;
  archive::Buffer bytes;
  std::size_t archive = SIZE_MAX;  ///< for a member, the index of its archive among the files
  series::Reading reading;
  v3::Spectra spectra;
  Presented presented;   ///< -u and --utc applied: the start, the converted values
  bool skipped = false;  ///< a member of the other sort (spectra in a time-series run, or back)
  std::string failure;   ///< the message body, when unreadable
  bool later = false;    ///< a regular file a worker reads (bytes empty until then)
  std::size_t later_size = 0;                   ///< its size when it was looked at
  std::vector<series::CompactChannel> compact;  ///< the channels, when kept compact
};

void report_refusal(const std::string& name, std::size_t record, const std::string& what) {
  report::say(report::quote(name) + ":" + std::to_string(record) + ": " + what);
}

// Reads one input as its content says: its spectra in a spectra run, its channels of the chosen
// quantity otherwise. A member of the other sort is skipped; a file named on the command line is
// refused, with the way to convert it.
void read_input(const Options& options, Input& in) {
  const std::string_view bytes = in.bytes.view();
  const formats::Kind kind = formats::kind_of(bytes);
  const bool spectra = formats::is_spectra(kind);
  if (spectra != options.spectra && in.archive != SIZE_MAX) {
    in.skipped = true;
  } else if (spectra && options.spectra) {
    in.spectra = v3::read_v3(bytes);
    in.reading.refusal = in.spectra.refusal;
  } else if (options.spectra) {
    in.reading.refusal =
        series::Refusal{1, std::string(formats::kind_name(kind)) +
                               " file holds no spectra: convert it without -q spectra, or with -d"};
  } else {
    in.reading = formats::read(kind, bytes, options.quantity, series::Fallback::refuse);
    if (!in.reading.refusal && (options.unit || options.utc)) {
      in.reading.refusal =
          present(kind, Presentation{options.unit, options.utc}, in.reading.channels, in.presented);
    }
  }
}

// True when `name` is a regular file that does not start as a zip archive, with its `size`: a
// worker reads it when its turn comes, so that the inputs are not all held at once.
bool read_later(const std::string& name, std::size_t& size) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;  // read_whole tells why
  struct stat st;
  char head[4];
  const bool later =
      ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      !archive::is_zip(
          {head, static_cast<std::size_t>(std::max<ssize_t>(0, ::pread(fd, head, 4, 0)))});
  ::close(fd);
  if (later) size = static_cast<std::size_t>(st.st_size);
  return later;
}

// Workers for inputs kept compact: each holds a whole file while it reads it, so that few large
// files read at once by many workers would hold more than their kept cells take. The files read
// at once are kept within an eighth of all the inputs' bytes (the cells take about a fifth): a
// peak of at most half the inputs' text, whatever the jobs asked for.
unsigned compact_workers(const std::vector<Input>& inputs, unsigned jobs) {
  std::vector<std::size_t> sizes;
  std::size_t total = 0;
  for (const Input& in : inputs) {
    total += in.later ? in.later_size : in.bytes.size();
    if (in.later) sizes.push_back(in.later_size);
  }
  if (sizes.empty()) return jobs;  // members of archives, held already: reading adds little
  std::sort(sizes.begin(), sizes.end(), std::greater<>());
  unsigned workers = 1;
  std::size_t held = sizes[0];
  while (workers < jobs && workers < sizes.size() && held + sizes[workers] <= total / 8) {
    held += sizes[workers++];
  }
  return workers;
}

// Reads input `in` (from `buffer` when a worker reads it), and with a `store` keeps only its
// channels' values, compacted, when they are evenly sampled: the file's bytes go.
void read_and_keep(const Options& options, Input& in, archive::Buffer& buffer,
                   series::CompactStore* store, series::CompactScratch& scratch) {
  if (in.later) {
    if (int error = files::read_whole(in.name, buffer); error != 0) {
      in.failure = report::about(in.name, std::strerror(error));
      return;
    }
    std::swap(in.bytes, buffer);
  }
  read_input(options, in);
  std::vector<series::Channel>& channels = in.reading.channels;
  if (store == nullptr || options.spectra || in.reading.refusal ||
      std::any_of(channels.begin(), channels.end(),
                  [](const series::Channel& c) { return !c.times.empty(); })) {
    return;
  }
  for (const series::Channel& c : channels)
    in.compact.push_back(series::compact(c, *store, scratch));
  channels.clear();
  if (in.later)
    std::swap(in.bytes, buffer);  // the worker's again, for its next file
  else
    in.bytes = archive::Buffer{};
}

// Reads every input, the record members of an archive each as an input of its own, then reads
// them on `jobs` workers; reports each refusal, in the order of the inputs. True when all are
// good.
bool read_inputs(const Options& options, std::vector<Input>& inputs,
                 std::unique_ptr<series::CompactStore>& store) {
  std::size_t standard_input = SIZE_MAX;  // read once, used wherever it is named
  std::vector<std::size_t> archive_end(options.files.size(), 0);  // past its last member
  for (std::size_t f = 0; f < options.files.size(); ++f) {
    const std::string& name = options.files[f];
    Input in;
    in.name = name;
    if (name == "-" && standard_input != SIZE_MAX) {
      const archive::Buffer& first = inputs[standard_input].bytes;
      in.bytes.resize(first.size());
      if (first.size() != 0) std::memcpy(in.bytes.data(), first.view().data(), first.size());
    } else if (options.files.size() > 1 && name != "-" && read_later(name, in.later_size)) {
      in.later = true;
      inputs.push_back(std::move(in));
      continue;
    } else if (int error = files::read_whole(name, in.bytes); error != 0) {
      in.failure = report::about(name, std::strerror(error));
      inputs.push_back(std::move(in));
      continue;
    }
    if (archive::is_zip(in.bytes.view())) {
      for (ArchiveMember& m : archive_members(name, in.bytes.view(), options.max_ratio)) {
        Input member;
        member.name = std::move(m.name);
        member.bytes = std::move(m.bytes);
        member.failure = std::move(m.failure);
        member.archive = f;
        inputs.push_back(std::move(member));
      }
      archive_end[f] = inputs.size();
      continue;
    }
    if (name == "-") standard_input = inputs.size();
    inputs.push_back(std::move(in));
  }
  unsigned jobs = options.jobs != 0 ? options.jobs : batch::available_cpus();
  // One file's table is written from its bytes; many files' from their values alone. Each file's
  // values come and go in the same memory (as in the directory run): the C library would give
  // it back to the system after each file and the next would touch new memory again.
  if (inputs.size() > 1 && !options.metadata && !options.unit && !options.utc) {
    store = std::make_unique<series::CompactStore>();
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    jobs = compact_workers(inputs, jobs);
  }
  std::vector<archive::Buffer> buffers(jobs);  // each worker's, reused from file to file
  std::vector<series::CompactScratch> scratches(jobs);
  batch::WorkerPool(inputs.size(), jobs, [&](std::size_t i, unsigned worker) {
    if (inputs[i].failure.empty()) {
      try {
        read_and_keep(options, inputs[i], buffers[worker], store.get(), scratches[worker]);
      } catch (const std::bad_alloc&) {  // an exception would end the process from a worker
        inputs[i].failure = report::about(inputs[i].name, std::strerror(ENOMEM));
      }
    }
  }).join();
  bool good = true;
  std::size_t kept = 0;  // members of the current archive that are not skipped
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const Input& in = inputs[i];
    if (!in.failure.empty()) {
      report::say(in.failure);
      good = false;
    } else if (in.reading.refusal) {
      report_refusal(in.name, in.reading.refusal->record, in.reading.refusal->what);
      good = false;
    }
    if (in.archive == SIZE_MAX) continue;
    kept += !in.skipped;
    if (i + 1 == archive_end[in.archive]) {
      if (kept == 0) {
        report::say(report::about(options.files[in.archive],
                                  options.spectra ? "no V3 file in the archive: refused"
                                                  : "no time-series file in the archive: refused"));
        good = false;
      }
      kept = 0;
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

// Writes all of `writer`'s table to `output` in pieces; false when the output refuses.
template <typename Writer>
bool write_table(Writer& writer, TableOutput& output) {
  const std::size_t room = std::max(writer.min_capacity(), std::min(kChunk, writer.max_size()));
  std::unique_ptr<char[]> buffer(new char[room]);  // not cleared: only what is written is sent
  while (!writer.done()) {
    if (!output.write({buffer.get(), writer.write(buffer.get(), room)})) return false;
  }
  return true;
}

// Where an input comes from, for its metadata.
metadata::Source source_of_input(const Options& options, const Input& in) {
  const std::string& file = in.archive == SIZE_MAX ? in.name : options.files[in.archive];
  return source_of(in.name, file, in.bytes.view(), options.checksum);
}

// Completes the written table: with -m, its metadata file is written aside first and renamed
// once the table is (an existing FIFO or device is written directly, as TABLE would be); 0 or 1,
// each failure reported.
int finish(const Options& options, TableOutput& output, const metadata::Table* description) {
  if (!options.metadata || description == nullptr) return output.commit() ? 0 : 1;
  TableOutput beside;
  if (!beside.open(*options.metadata) || !beside.write(metadata::to_json(*description))) {
    output.discard();
    return 1;
  }
  if (!output.commit()) return 1;  // `beside` removes its new file
  return beside.commit() ? 0 : 1;
}

// The one table of the spectra of every input.
int write_spectra(const Options& options, const std::vector<Input>& inputs, TableOutput& output) {
  std::vector<v3::Source> sources;
  for (const Input& in : inputs) {
    if (!in.skipped) sources.push_back({in.name, &in.spectra});
  }
  v3::SpectraWriter writer(sources);
  if (!write_table(writer, output)) return 1;
  if (!options.metadata) return finish(options, output, nullptr);
  metadata::Table description;
  for (const Input& in : inputs) {
    if (!in.skipped) describe_spectra(in.spectra, source_of_input(options, in), description);
  }
  return finish(options, output, &description);
}

// Reads and checks every input, then writes their one table to `output`; 0 or 1, each failure
// reported.
int convert(const Options& options, TableOutput& output) {
  std::unique_ptr<series::CompactStore> store;  // the compact channels' memory
  std::vector<Input> inputs;
  if (!read_inputs(options, inputs, store)) {
    output.discard();
    return 1;
  }
  if (options.spectra) return write_spectra(options, inputs, output);
  std::vector<const series::Channel*> columns;
  std::vector<const Input*> files;           // the file of each column
  std::vector<const series::Channel*> owns;  // the file's own channel of each, as read
  std::vector<const series::CompactChannel*> compact;
  for (const Input& in : inputs) {
    const std::vector<series::Channel>& shown = in.presented.shown(in.reading.channels);
    for (std::size_t k = 0; k < shown.size(); ++k) {
      columns.push_back(&shown[k]);
      owns.push_back(&in.reading.channels[k]);
      files.push_back(&in);
    }
    for (const series::CompactChannel& c : in.compact) {
      columns.push_back(&c.head);
      owns.push_back(nullptr);
      files.push_back(&in);
      compact.push_back(&c);
    }
  }
  // The times of time-value pairs are a file's own: such a file cannot share its rows.
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (!columns[i]->times.empty() && files.front() != files.back()) {
      report_refusal(files[i]->name, columns[i]->first_record,
                     "time-value pairs make a table of their own: convert this file alone, or "
                     "with -d");
      output.discard();
      return 1;
    }
  }
  if (std::size_t other = series::first_other_interval(columns); other < columns.size()) {
    const series::Channel& first = *columns.front();
    const series::Channel& c = *columns[other];
    report_refusal(files[other]->name, c.descriptor_record,
                   "interval " + c.interval + " sec differs from " + first.interval + " sec in " +
                       report::quote(files.front()->name) + ":" +
                       std::to_string(first.descriptor_record));
    output.discard();
    return 1;
  }
  // Compact channels have no bytes left to read their headers from, nor a start: with -m, -u and
  // --utc the files are kept whole.
  if (!compact.empty() && compact.size() == columns.size()) {
    series::CompactTableWriter writer(compact);
    if (!write_table(writer, output)) return 1;
    return finish(options, output, nullptr);
  }
  // Instants in UTC: the rows of every file must fall on the same instants.
  std::optional<series::Instant> start;
  if (options.utc) {
    const Input& first = *files.front();
    start = first.presented.start;
    for (const Input* in : files) {
      if (series::same_instant(*start, *in->presented.start)) continue;
      report_refusal(in->name, in->presented.start_record,
                     "start time " + instant_text(*in->presented.start) + " differs from " +
                         instant_text(*start) + " in " + report::quote(first.name) + ":" +
                         std::to_string(first.presented.start_record) +
                         ": the rows of one table must fall on the same instants");
      output.discard();
      return 1;
    }
  }
  series::TableWriter writer(columns, start);
  if (options.metadata) writer.find_peaks();
  if (!write_table(writer, output)) return 1;
  if (!options.metadata) return finish(options, output, nullptr);
  std::vector<metadata::Source> sources;  // one per input, so that columns can point to them
  std::vector<formats::Kind> kinds;
  sources.reserve(inputs.size());
  for (const Input& in : inputs) {
    sources.push_back(source_of_input(options, in));
    kinds.push_back(formats::kind_of(in.bytes.view()));
  }
  std::vector<ColumnOrigin> origins;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const auto input = static_cast<std::size_t>(files[i] - inputs.data());
    origins.push_back({columns[i], kinds[input], &sources[input], owns[i]});
  }
  const metadata::Table description = describe_columns(origins, &writer);
  return finish(options, output, &description);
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
  if (options.list) return run_list(options);

  // Standard error may be a pipe whose reader goes away: the reports are then lost, but the run
  // goes on, removes its temporary table when it fails, and its status says how it went. The
  // table itself, sent into a pipe whose reader has gone, ends the run by SIGPIPE as it ends any
  // filter of a pipeline (unless SIGPIPE was ignored at start: then the failed write is reported).
  struct sigaction at_start {};
  ::sigaction(SIGPIPE, nullptr, &at_start);
  const bool end_by_broken_pipe = at_start.sa_handler != SIG_IGN;
  ::signal(SIGPIPE, SIG_IGN);

  if (options.output) {
    // Checked before anything is read: the table would replace an input once it is complete.
    if (const std::string* input = input_named_as_table(*options.output, options.files)) {
      report::say("the table " + report::quote(*options.output) + " would replace the input " +
                  report::quote(*input) + "; nothing written");
      return 1;
    }
  }
  if (options.metadata) {
    if (const std::string* input = input_named_as_table(*options.metadata, options.files)) {
      report::say("the metadata file " + report::quote(*options.metadata) +
                  " would replace the input " + report::quote(*input) + "; nothing written");
      return 1;
    }
  }
  TableOutput output(end_by_broken_pipe);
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
