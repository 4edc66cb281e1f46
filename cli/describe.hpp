// The metadata of the tables the command line writes: each column's description (metadata/)
// made from what the readers gave and, where the table writer found it, the column's peak.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/kinds.hpp"
#include "metadata/metadata.hpp"
#include "series/channel.hpp"
#include "series/table.hpp"
#include "v3/reader.hpp"

namespace cli {

/// The header layout of files of `kind`; nullopt for a kind the program does not read.
std::optional<metadata::Layout> layout_of(formats::Kind kind);

/// Where an input comes from: `name` as messages name it ("in/REC.zip/sub/CHAN1.V2"), `file` the
/// command line's operand it is or is a member of ("in/REC.zip"); with `checksum`, the SHA-256
/// of `bytes`.
metadata::Source source_of(const std::string& name, const std::string& file, std::string_view bytes,
                           bool checksum);

/// One column of a table of channels, with what its description needs.
struct ColumnOrigin {
  const series::Channel* channel = nullptr;  ///< as the table shows it (its unit, its values)
  formats::Kind kind = formats::Kind::v2;
  const metadata::Source* source = nullptr;
  /// The file's own channel, whose spans the header is read from, when `channel` is a converted
  /// copy of it (-u); null when `channel` is the file's own.
  const series::Channel* own = nullptr;
};

/// Describes the columns in table order. `writer`, when not null, wrote the table after
/// find_peaks(): the peaks it found are taken from it instead of reading the values again.
metadata::Table describe_columns(const std::vector<ColumnOrigin>& columns,
                                 const series::TableWriter* writer);

/// Appends to `table` one column per channel of a V3 file: what its header gives, the number of
/// periods as its count, quantity "spectra".
void describe_spectra(const v3::Spectra& spectra, const metadata::Source& source,
                      metadata::Table& table);

}  // namespace cli
