#include "cli/named_files.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/input.hpp"
#include "cli/options.hpp"
#include "cli/output.hpp"
#include "v2/reader.hpp"
#include "v2/table.hpp"

#ifndef CDMG2CSV_VERSION
#error "CDMG2CSV_VERSION must be defined by the build"
#endif

namespace cli {

namespace {

// Bytes of table handed to the system at once.
constexpr std::size_t kChunk = 4u << 20;

// One input: its name as given, its bytes and what the reader made of them.
struct Input {
  std::string name;
  InputBytes bytes;
  v2::Reading reading;
};

void report(const std::string& name, std::size_t record, const std::string& what) {
  std::fprintf(stderr, "cdmg2csv: %s:%zu: %s\n", name.c_str(), record, what.c_str());
}

// Reads and checks every input, reporting each refusal; true when all are good.
bool read_inputs(const Options& options, std::vector<Input>& inputs) {
  bool good = true;
  const Input* standard_input = nullptr;
  inputs.resize(options.files.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    Input& in = inputs[i];
    in.name = options.files[i];
    if (in.name == "-" && standard_input) {  // read once, used wherever it is named
      in.bytes.data.reset(new char[standard_input->bytes.size + 1]);
      std::memcpy(in.bytes.data.get(), standard_input->bytes.data.get(),
                  standard_input->bytes.size);
      in.bytes.size = standard_input->bytes.size;
    } else if (int error = read_input(in.name, in.bytes); error != 0) {
      std::fprintf(stderr, "cdmg2csv: %s: %s\n", in.name.c_str(), std::strerror(error));
      good = false;
      continue;
    }
    if (in.name == "-") standard_input = &in;
    in.reading = v2::read_v2(in.bytes.view(), options.quantity);
    if (in.reading.refusal) {
      report(in.name, in.reading.refusal->record, in.reading.refusal->what);
      good = false;
    }
  }
  return good;
}

// All channels must share one interval; otherwise names the first that differs.
bool same_intervals(const std::vector<Input>& inputs) {
  const Input& first_input = inputs.front();
  const v2::Channel& first = first_input.reading.channels.front();
  for (const Input& in : inputs) {
    for (const v2::Channel& c : in.reading.channels) {
      if (!v2::same_interval(c.interval, first.interval)) {
        report(in.name, c.descriptor_record,
               "interval " + std::string(c.interval) + " sec differs from " +
                   std::string(first.interval) + " sec in " + first_input.name + ":" +
                   std::to_string(first.descriptor_record));
        return false;
      }
    }
  }
  return true;
}

}  // namespace

int run_named_files(int argc, char** argv) {
  Options options = parse_options(argc, argv);
  switch (options.action) {
    case Options::Action::usage_error:
      return 2;
    case Options::Action::help:
      std::fputs(usage_text(), stdout);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    case Options::Action::version:
      std::fputs("cdmg2csv " CDMG2CSV_VERSION "\n", stdout);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    case Options::Action::convert:
      break;
  }

  TableOutput output;
  if (options.output && !output.open(*options.output)) return 1;

  std::vector<Input> inputs;
  if (!read_inputs(options, inputs) || !same_intervals(inputs)) {
    output.discard();
    return 1;
  }

  std::vector<const v2::Channel*> columns;
  for (const Input& in : inputs) {
    for (const v2::Channel& c : in.reading.channels) columns.push_back(&c);
  }
  v2::TableWriter writer(std::move(columns));
  std::string buffer;
  for (bool done = false; !done;) {
    buffer.clear();
    done = writer.append(buffer, kChunk);
    if (!output.write(buffer)) return 1;
  }
  return output.commit() ? 0 : 1;
}

}  // namespace cli
