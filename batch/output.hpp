// Tables written under one output folder: each written aside in its target's folder and renamed
// over the target when complete, so that a table is there whole or not at all. Missing folders
// are made on the way; the ones this run made are remembered so that those left empty can be
// removed at the end. Safe to use from several threads at once.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace batch {

/// A new name for the file in which `target` is written aside: hidden, in `target`'s folder, its
/// own name kept (its first 200 bytes, so that the whole stays within the usual 255), then the
/// process id and a number that differs on every call.
std::string temporary_name(const std::string& target);

class OutputTree {
 public:
  OutputTree() = default;
  OutputTree(const OutputTree&) = delete;
  OutputTree& operator=(const OutputTree&) = delete;

  /// Makes `folder` and its missing parents (mode 0777 less the umask). Returns "" or the reason
  /// as "FOLDER: text".
  std::string make_folders(const std::string& folder);

  /// Writes `text` to `target`: into a new hidden file beside it, renamed over `target` once
  /// fully written and closed (an existing table is replaced). Missing folders are made first.
  /// Returns "" or the reason as "PATH: text"; then nothing of it is left behind.
  std::string write(const std::string& target, std::string_view text);

  /// Removes the folders this object made that are empty, deepest first.
  void remove_empty_folders();

 private:
  std::mutex mutex_;
  std::vector<std::string> made_;  ///< folders made by this run, in the order they were made
};

}  // namespace batch
