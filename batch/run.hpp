// The directory run (-d): converts many V2 files, each into a table of its own under one output
// folder, on a pool of workers, as batch/plan.hpp plans them. A refused file is reported and the
// others are still converted; the reports come in the order of the inputs whatever the number of
// workers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/zip.hpp"
#include "batch/plan.hpp"

namespace batch {

/// One record file to convert: its bytes, how messages name it ("in/REC.zip/sub/CHAN1.V2"), the
/// command line's operand it is or is a member of ("in/REC.zip"), and its table's path under DIR.
struct ConvertJob {
  std::string_view bytes;
  const std::string& name;
  const std::string& file;
  std::string_view table_path;
};

/// What a conversion gives beside the table: the text of the table's metadata file and its rows
/// of the catalog (catalog.csv).
struct Described {
  std::string metadata;
  std::string catalog_rows;
};

/// Converts one record file into the text of its table, replacing the content of `table`, and
/// describes it in `described`. Returns "" or the refusal as it follows the file's name and a
/// colon in a message ("RECORD: text"). Called from several threads at once.
using Convert =
    std::function<std::string(const ConvertJob& job, archive::Buffer& table, Described& described)>;

struct DirectoryRun {
  std::vector<std::string> files;  ///< V2 files and zip archives, as named on the command line
  Naming naming;                   ///< the output folder and how tables are named under it
  unsigned jobs = 1;               ///< files converted at once (at least 1)
  std::uint64_t max_ratio = archive::kDefaultMaxRatio;  ///< bound of an archive's inflated bytes
  Convert convert;
};

/// Converts every V2 file of `run`: reports each refusal on standard error as
/// "cdmg2csv: FILE:RECORD: text" (a member as ARCHIVE/MEMBER, names quoted by report::quote),
/// draws a progress line while standard error is a terminal, and ends with the summary
/// "cdmg2csv: converted N of M files; K refused". Beside each table its metadata file
/// (metadata_path), written first, and at the end DIR/catalog.csv with the rows of every table
/// written, in the order of the inputs. Clashing names are all reported before anything
/// is written, and stop the run. Returns the exit status: 0 when every file was converted, 1
/// otherwise. On SIGINT, SIGTERM, SIGHUP or any signal of files/signals.hpp stops, keeps the tables
/// already complete, removes every partial one and every folder it made that is empty, writes the
/// catalog of the tables complete, and ends the process by the signal. Memory that cannot be had
/// ends the run with "cdmg2csv: Cannot allocate memory" and status 1, no temporary file left.
int convert_to_directory(const DirectoryRun& run);

}  // namespace batch
