// Converting many V2 files, each into a table of its own under one output folder, on a pool of
// workers: plain V2 files and the V2 members of zip archives (nested ones included). A refused
// file is reported and the others are still converted; the reports come in the order of the
// inputs whatever the number of workers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/members.hpp"
#include "archive/zip.hpp"

namespace batch {

/// Converts the bytes of one V2 file, named `name` in messages, into the text of its table,
/// replacing the content of `table`. Returns "" or the refusal as it follows the file's name
/// and a colon in a message ("RECORD: text"). Called from several threads at once.
using Convert = std::function<std::string(std::string_view v2, const std::string& name,
                                          archive::Buffer& table)>;

struct DirectoryRun {
  std::vector<std::string> files;  ///< V2 files and zip archives, as named on the command line
  std::string directory;           ///< the output folder, made when missing
  unsigned jobs = 1;               ///< files converted at once (at least 1)
  std::uint64_t max_ratio = archive::kDefaultMaxRatio;  ///< bound of an archive's inflated bytes
  Convert convert;
};

/// The table a plain V2 file `file` gets under `directory`: its name without folders and
/// extension, with ".csv".
std::string table_for_file(const std::string& directory, const std::string& file);
/// The folder the tables of archive `file` go to under `directory`: its name without folders and
/// extension.
std::string folder_for_archive(const std::string& directory, const std::string& file);

/// Converts every V2 file of `run`: reports each refusal on standard error as
/// "cdmg2csv: FILE:RECORD: text" (a member as ARCHIVE/MEMBER), draws a progress line while
/// standard error is a terminal, and ends with the summary "cdmg2csv: converted N of M files;
/// K refused". Two inputs that would give the same table, or a table that would replace an
/// input, are reported before anything is written. Returns the exit status: 0 when every file was
/// converted, 1 otherwise. On SIGINT, SIGTERM or SIGHUP stops, keeps the tables already complete,
/// removes every partial one and every folder it made that is empty, and ends the process by the
/// signal.
int convert_to_directory(const DirectoryRun& run);

}  // namespace batch
