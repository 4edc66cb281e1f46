#include "cli/directory_mode.hpp"

#include <malloc.h>
#include <signal.h>

#include <cstring>
#include <new>
#include <system_error>
#include <vector>

#include "batch/pool.hpp"
#include "batch/run.hpp"
#include "cli/describe.hpp"
#include "cli/presentation.hpp"
#include "formats/kinds.hpp"
#include "metadata/output.hpp"
#include "report/report.hpp"
#include "series/table.hpp"
#include "v2/reader.hpp"
#include "v3/table.hpp"

namespace cli {

namespace {

// Writes the whole table of `writer` into `table`, room for all of it taken at once.
template <typename Writer>
void write_table(Writer& writer, archive::Buffer& table) {
  table.resize(writer.max_size());
  std::size_t size = 0;
  while (!writer.done()) size += writer.write(table.data() + size, table.size() - size);
  table.resize(size);
}

// What one record file gave its reader.
struct OneFile {
  formats::Kind kind = formats::Kind::unknown;
  v3::Spectra spectra;                          // a V3 file's
  series::Reading reading;                      // any other kind's
  Presented presented;                          // `reading` under -u and --utc
  std::vector<const series::Channel*> columns;  // as the table shows them, in order
};

// Reads one record file as convert_one does; returns "" or the refusal ("RECORD: text").
std::string read_one(std::string_view bytes, const std::string& name, v2::Quantity quantity,
                     const Presentation& how, OneFile& file) {
  file.kind = formats::kind_of(bytes);
  if (formats::is_spectra(file.kind)) {
    file.spectra = v3::read_v3(bytes);
    if (file.spectra.refusal) {
      return std::to_string(file.spectra.refusal->record) + ": " + file.spectra.refusal->what;
    }
    return "";
  }
  file.reading = formats::read(file.kind, bytes, quantity, series::Fallback::only_quantity);
  if (file.reading.refusal) {
    return std::to_string(file.reading.refusal->record) + ": " + file.reading.refusal->what;
  }
  if (auto refusal = present(file.kind, how, file.reading.channels, file.presented)) {
    return std::to_string(refusal->record) + ": " + refusal->what;
  }
  for (const series::Channel& c : file.presented.shown(file.reading.channels)) {
    file.columns.push_back(&c);
  }
  if (std::size_t other = series::first_other_interval(file.columns); other < file.columns.size()) {
    const series::Channel& first = *file.columns.front();
    const series::Channel& c = *file.columns[other];
    return std::to_string(c.descriptor_record) + ": interval " + c.interval + " sec differs from " +
           first.interval + " sec in " + report::quote(name) + ":" +
           std::to_string(first.descriptor_record);
  }
  return "";
}

// The description of a file read by read_one; `writer` wrote its table with its peaks, or is
// null.
metadata::Table describe_file(const OneFile& file, const metadata::Source& source,
                              const series::TableWriter* writer) {
  metadata::Table table;
  if (formats::is_spectra(file.kind)) {
    describe_spectra(file.spectra, source, table);
    return table;
  }
  std::vector<ColumnOrigin> origins;
  for (std::size_t i = 0; i < file.columns.size(); ++i) {
    // The header is read from the file's own channel: a converted one spans converted text.
    origins.push_back({file.columns[i], file.kind, &source, &file.reading.channels[i]});
  }
  return describe_columns(origins, writer);
}

}  // namespace

std::string convert_one(const batch::ConvertJob& job, v2::Quantity quantity, bool checksum,
                        const Presentation& how, archive::Buffer& table,
                        batch::Described& described) {
  table.resize(0);
  described.metadata.clear();
  described.catalog_rows.clear();
  OneFile file;
  if (std::string refusal = read_one(job.bytes, job.name, quantity, how, file); !refusal.empty()) {
    return refusal;
  }
  const metadata::Source source = source_of(job.name, job.file, job.bytes, checksum);
  metadata::Table description;
  if (formats::is_spectra(file.kind)) {
    v3::SpectraWriter writer({v3::Source{job.name, &file.spectra}});
    write_table(writer, table);
    description = describe_file(file, source, nullptr);
  } else {
    series::TableWriter writer(file.columns, file.presented.start);
    writer.find_peaks();
    write_table(writer, table);
    description = describe_file(file, source, &writer);
  }
  described.metadata = metadata::to_json(description);
  described.catalog_rows = metadata::catalog_rows(description, job.table_path);
  return "";
}

std::string describe_one(std::string_view bytes, const std::string& name, const std::string& file,
                         v2::Quantity quantity, bool checksum, metadata::Table& description) {
  OneFile read;
  if (std::string refusal = read_one(bytes, name, quantity, {}, read); !refusal.empty()) {
    return refusal;
  }
  description = describe_file(read, source_of(name, file, bytes, checksum), nullptr);
  return "";
}

int run_directory(const Options& options) {
  // Each file's values and table come and go in the workers' own memory pools: without these
  // settings the C library gives the memory back to the system after each file and asks for it
  // again for the next, and every such change of the address space stalls the other workers.
  // Standard error is the only pipe this run writes to: when its reader has gone, the reports
  // are lost but the run goes on, rather than ending mid-table and leaving temporary files.
  ::signal(SIGPIPE, SIG_IGN);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  batch::DirectoryRun run;
  run.files = options.files;
  run.naming.directory = *options.directory;
  run.naming.parents = options.parents;
  run.jobs = options.jobs != 0 ? options.jobs : batch::available_cpus();
  run.max_ratio = options.max_ratio;
  v2::Quantity quantity = options.quantity;
  const bool checksum = options.checksum;
  const Presentation how{options.unit, options.utc};
  run.convert = [quantity, checksum, how](const batch::ConvertJob& job, archive::Buffer& table,
                                          batch::Described& described) {
    return convert_one(job, quantity, checksum, how, table, described);
  };
  try {
    return batch::convert_to_directory(run);
  } catch (const std::bad_alloc&) {  // in the main thread: listing's bookkeeping, the checks
    report::say(std::strerror(ENOMEM));
    return 1;
  } catch (const std::system_error& e) {  // no thread to be had for the interrupts' waiter
    report::say(std::strerror(e.code().value()));
    return 1;
  }
}

}  // namespace cli
