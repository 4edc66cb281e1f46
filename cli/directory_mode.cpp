#include "cli/directory_mode.hpp"

#include <malloc.h>
#include <signal.h>

#include <cstring>
#include <new>
#include <system_error>
#include <vector>

#include "batch/pool.hpp"
#include "batch/run.hpp"
#include "formats/kinds.hpp"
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

}  // namespace

std::string convert_one(std::string_view bytes, const std::string& name, v2::Quantity quantity,
                        archive::Buffer& table, const Presentation& how) {
  table.resize(0);
  const formats::Kind kind = formats::kind_of(bytes);
  if (formats::is_spectra(kind)) {
    v3::Spectra spectra = v3::read_v3(bytes);
    if (spectra.refusal) {
      return std::to_string(spectra.refusal->record) + ": " + spectra.refusal->what;
    }
    v3::SpectraWriter writer({v3::Source{name, &spectra}});
    write_table(writer, table);
    return "";
  }
  series::Reading reading = formats::read(kind, bytes, quantity, series::Fallback::only_quantity);
  if (reading.refusal) {
    return std::to_string(reading.refusal->record) + ": " + reading.refusal->what;
  }
  Presented presented;
  if (auto refusal = present(kind, how, reading.channels, presented)) {
    return std::to_string(refusal->record) + ": " + refusal->what;
  }
  std::vector<const series::Channel*> columns;
  for (const series::Channel& c : presented.shown(reading.channels)) columns.push_back(&c);
  if (std::size_t other = series::first_other_interval(columns); other < columns.size()) {
    const series::Channel& first = *columns.front();
    const series::Channel& c = *columns[other];
    return std::to_string(c.descriptor_record) + ": interval " + c.interval + " sec differs from " +
           first.interval + " sec in " + report::quote(name) + ":" +
           std::to_string(first.descriptor_record);
  }
  series::TableWriter writer(std::move(columns), presented.start);
  write_table(writer, table);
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
  const Presentation how{options.unit, options.utc};
  run.convert = [quantity, how](std::string_view v2_text, const std::string& name,
                                archive::Buffer& table) {
    return convert_one(v2_text, name, quantity, table, how);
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
