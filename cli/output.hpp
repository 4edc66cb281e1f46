// Where the table goes: standard output, or a file that is replaced only when the table is
// complete (written aside in its folder, then renamed over it), or, for an existing file that is
// not a regular file (a device, a FIFO), that file itself.
#pragma once

#include <string>
#include <string_view>

namespace cli {

class TableOutput {
 public:
  /// Standard output.
  TableOutput() = default;
  /// Removes the temporary file when the table was not committed.
  ~TableOutput();
  TableOutput(const TableOutput&) = delete;
  TableOutput& operator=(const TableOutput&) = delete;

  /// Prepares writing to the file `table`: follows symbolic links, refuses an existing file that
  /// cannot be opened for writing, and creates the temporary file in the target's folder (with
  /// the interrupt, termination and hangup signals set to remove it). False, with the message
  /// "cdmg2csv: TABLE: <system text>" on standard error, when that fails.
  bool open(const std::string& table);
  /// Writes all of `bytes`; false, with the message, when the system refuses.
  bool write(std::string_view bytes);
  /// Completes the table: closes it and renames it over the target. False, with the message,
  /// when that fails; the temporary file is then removed.
  bool commit();
  /// Gives up: the temporary file is removed, the target stays as it was.
  void discard();

 private:
  void fail(int error);

  std::string name_ = "standard output";  // for messages
  std::string target_;                    // the file renamed over
  std::string temp_;                      // the temporary file, while it exists
  int fd_ = 1;
  bool owned_fd_ = false;
};

}  // namespace cli
