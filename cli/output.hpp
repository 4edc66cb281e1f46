// Where the table of the one-table form goes: standard output; or TABLE of -o, replaced whole
// when the table is complete (files/replace.hpp: its symbolic links followed, as the user named
// it); or, for an existing TABLE that is not a regular file (a device, a FIFO, a terminal), that
// file itself, written as a shell redirection would write it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "files/replace.hpp"

namespace cli {

class TableOutput {
 public:
  /// Standard output. With `end_by_broken_pipe`, a table written straight to a pipe or socket
  /// whose reader has gone (EPIPE) ends the process by SIGPIPE, quietly, as a filter of a
  /// pipeline ends; otherwise that failure is reported like any other.
  explicit TableOutput(bool end_by_broken_pipe = false) : end_by_broken_pipe_(end_by_broken_pipe) {}
  /// Removes the new file when the table was not committed.
  ~TableOutput();
  TableOutput(const TableOutput&) = delete;
  TableOutput& operator=(const TableOutput&) = delete;

  /// Prepares writing to the file `table`: refuses what files::Replacement refuses, opens an
  /// existing file that is not a regular file for writing, or creates the new file in the
  /// target's folder (removed on SIGINT, SIGTERM, SIGHUP and the other signals of
  /// files/signals.hpp). False, with the message
  /// "cdmg2csv: TABLE: <reason>" on standard error, when that fails.
  bool open(const std::string& table);
  /// Writes all of `bytes`; false, with the message, when the system refuses.
  bool write(std::string_view bytes);
  /// Completes the table: closes it and renames it over the target. False, with the message,
  /// when that fails; the new file is then removed.
  bool commit();
  /// Gives up: the new file is removed, the target stays as it was.
  void discard();

 private:
  bool fail(const std::string& reason);

  std::string name_ = "standard output";  // for messages
  files::Replacement replacement_;
  bool replacing_ = false;  // the table goes through replacement_
  int fd_ = 1;              // where it goes otherwise
  bool owned_fd_ = false;
  bool end_by_broken_pipe_ = false;
};

/// The input among `files` ("-" is standard input) that is the same file as TABLE `table`, by
/// device and inode however each is named (links followed), or nullptr: none is, or `table` is
/// no existing regular file.
const std::string* input_named_as_table(const std::string& table,
                                        const std::vector<std::string>& files);

}  // namespace cli
