// The output folder DIR of -d and the tables under it. DIR is reached as the user named it (its
// symbolic links followed) and made when missing; every folder under it is reached from DIR's
// descriptor one name at a time, never through a symbolic link, and made when missing. A symbolic
// link where a folder or a table is expected is refused for that table: nothing is ever written
// outside DIR through one. Each table is replaced whole (files/replace.hpp). The folders this run
// made are remembered, so that those left empty can be removed at the end. Safe to use from
// several threads at once.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace batch {

class OutputTree {
 public:
  OutputTree() = default;
  /// Closes DIR.
  ~OutputTree();
  OutputTree(const OutputTree&) = delete;
  OutputTree& operator=(const OutputTree&) = delete;

  /// Opens `directory` as DIR, made with its missing parents (mode 0777 less the umask) when
  /// missing. Returns "" or the body of a message, "DIR: reason".
  std::string open(const std::string& directory);

  /// Replaces the table `relative` (a path under DIR, names separated by single slashes) with
  /// `text`, making the missing folders on the way. Returns "" or the body of a message naming
  /// the folder or table that failed ("DIR/REC: is a symbolic link: refused"); nothing of the
  /// table is left then.
  std::string write(std::string_view relative, std::string_view text);

  /// The same, with a second file beside the table: `beside` (a name, no '/') in the table's
  /// folder gets `beside_text`. Both are written aside first; the table is renamed into place,
  /// then the other file, so that neither replaces its old content when either cannot be
  /// written.
  std::string write(std::string_view relative, std::string_view text, std::string_view beside,
                    std::string_view beside_text);

  /// True when DIR holds an entry `name` (no '/'), a symbolic link included.
  bool holds(std::string_view name) const;

  /// Removes the folders this object made that are empty, deepest first.
  void remove_empty_folders();

  /// How messages name `relative` under DIR.
  std::string shown(std::string_view relative) const;

 private:
  std::string make_directory(const std::string& folder);

  std::string directory_;
  int root_ = -1;
  std::mutex mutex_;
  std::vector<std::string> made_paths_;  ///< DIR and its parents, made by this run, by path
  std::vector<std::string> made_;        ///< folders under DIR made by this run, by relative path
  std::vector<std::string> filled_;      ///< folders under DIR that a table went to
};

}  // namespace batch
