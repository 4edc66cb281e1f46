// Replacing a file whole, the one way the named-file form writes a file it makes or replaces
// (-o TABLE, every table of -d): the new content goes into a new file, created exclusively in
// the target's folder, and is renamed over the target once complete. The target therefore holds
// its old content or the whole new one, never a part; a failure, or a signal when asked for,
// removes the new file.
//
// What may stand at the target:
// - nothing: the new file gets mode 0666 less the umask;
// - a regular file the user may write (one that a shell redirection would refuse is refused): the
//   new file gets its permission bits (read, write, execute for owner, group and others) but not
//   its set-user-ID, set-group-ID or sticky bits, and belongs to the user who runs the program;
//   the old file's other hard links keep the old content;
// - a symbolic link: followed to its final target only where the user named it (open_named);
//   refused where the program chose the name (open_in), so nothing is written through it;
// - a folder (EISDIR), or a FIFO, device or socket: refused. (-o writes those directly instead;
//   see cli/output.hpp.)
//
// Errors are returned as the text that follows the file's name in a message; the caller names it.
// A Replacement is used by one thread; separate ones share nothing, but for the one that removes
// its file on a signal.
#pragma once

#include <string>
#include <string_view>

namespace files {

/// The file `path` finally names, its symbolic links followed one by one (a dangling link names
/// the file it would create). Returns 0 or the errno value (ELOOP after 40 links).
int resolve_links(const std::string& path, std::string& target);

/// A new name for the file in which `name` (a name within one folder) is written aside: hidden,
/// its first 200 bytes kept (so that the whole stays within the usual 255), then the process id
/// and a number that differs on every call.
std::string temporary_name(std::string_view name);

class Replacement {
 public:
  Replacement() = default;
  /// Discards what is not committed.
  ~Replacement();
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  /// Prepares replacing the file `path` names, as the user named it: symbolic links followed,
  /// the folders on the way too. With `remove_on_signal`, the signals of files/signals.hpp
  /// (unless ignored at start) remove the new file and end the process by the signal; up
  /// to four Replacements at a time may ask for that. Returns "" or the reason.
  std::string open_named(const std::string& path, bool remove_on_signal);

  /// Prepares replacing `name` (no '/') in the folder open as the descriptor `folder`, which the
  /// caller keeps open until commit() or discard(); a symbolic link at `name` is refused.
  /// Returns "" or the reason.
  std::string open_in(int folder, std::string_view name);

  /// Appends `bytes` to the new file. Returns "" or the reason; the new file is then removed.
  std::string write(std::string_view bytes);

  /// Completes the replacement: closes the new file and renames it over the target. Returns ""
  /// or the reason; the new file is then removed and the target is as it was.
  std::string commit();

  /// Gives up: the new file is removed, the target stays as it was.
  void discard();

 private:
  std::string create(bool remove_on_signal);
  std::string fail(int error);

  int folder_ = -1;            // the target's folder
  bool owned_folder_ = false;  // opened here (open_named) and closed here
  std::string name_;           // the target's name in its folder
  std::string temp_;           // the new file's name, while it exists
  int fd_ = -1;                // the new file, while open
  int slot_ = -1;              // its slot for removal by the signal handlers, while registered
};

}  // namespace files
