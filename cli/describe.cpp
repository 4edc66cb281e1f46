/*
 * Turns what the readers gave into metadata descriptions of tables. Each column gets the header
 * read under the layout of its file's kind, the source of its input, and, for time series, the
 * peak the table writer already found. A spectra channel goes through a channel of values built
 * from its periods, so both kinds are described by metadata::describe.
 */
#include "cli/describe.hpp"

#include "metadata/header.hpp"
#include "metadata/output.hpp"
#include "metadata/text.hpp"

namespace cli {

std::optional<metadata::Layout> layout_of(formats::Kind kind) {
  switch (kind) {
    case formats::Kind::v2:
      return metadata::Layout::v2;
    case formats::Kind::v1:
      return metadata::Layout::v1;
    case formats::Kind::v3:
      return metadata::Layout::v3;
    case formats::Kind::cosmos:
      return metadata::Layout::cosmos;
    case formats::Kind::peer:
      return metadata::Layout::peer;
    // Any other kind has no layout, so describe_columns leaves that column's header empty.
    default:
      return std::nullopt;
  }
}

metadata::Source source_of(const std::string& name, const std::string& file, std::string_view bytes,
                           bool checksum) {
  metadata::Source s;
  s.path = file;
  // The member is the rest of the name after the file and a slash: name "in/REC.zip/sub/CHAN1.V2"
  // with file "in/REC.zip" gives member "sub/CHAN1.V2". A name equal to the file leaves the member
  // empty.
  if (name.size() > file.size() + 1 && name.compare(0, file.size(), file) == 0 &&
      name[file.size()] == '/') {
    s.member = name.substr(file.size() + 1);
  }
  if (checksum) s.sha256 = metadata::sha256_hex(bytes);
  return s;
}

metadata::Table describe_columns(const std::vector<ColumnOrigin>& columns,
                                 const series::TableWriter* writer) {
  metadata::Table table;
  table.columns.reserve(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const ColumnOrigin& c = columns[i];
    metadata::Header header;
    if (std::optional<metadata::Layout> layout = layout_of(c.kind)) {
      header = metadata::read_header(*layout, c.own != nullptr ? *c.own : *c.channel);
    }
    // Peak i is taken from the writer by position, so the columns must be in the order the writer
    // wrote them.
    table.columns.push_back(metadata::describe(*c.channel, std::move(header), *c.source,
                                               writer ? writer->peak(i) : std::nullopt));
  }
  return table;
}

void describe_spectra(const v3::Spectra& spectra, const metadata::Source& source,
                      metadata::Table& table) {
  for (const v3::Channel& channel : spectra.channels) {
    // The description of a channel of values, made of what a spectra channel has: its periods
    // stand for its values, so that the count is the number of periods.
    series::Channel c;
    c.bytes = spectra.bytes;
    c.line = channel.line;
    c.values = channel.period_values;
    // The header is read at the channel's first record under the V3 layout, with acceleration as
    // the quantity.
    metadata::Header header = metadata::read_header(metadata::Layout::v3, spectra.bytes,
                                                    channel.first_record, series::Quantity::accel);
    metadata::Column column = metadata::describe(c, std::move(header), source);
    column.channel = metadata::text::collapse(metadata::text::utf8(channel.line));
    column.unit.clear();
    table.columns.push_back(std::move(column));
  }
}

}  // namespace cli
