// The plan of a directory run (-d), made before anything is written: every input listed (a plain
// V2 file, or the V2 members of a zip archive in natural order, nested archives included), the
// table each V2 file gives under DIR, inputs that are the same bytes as an earlier one, and the
// clashes of names that stop the run. Naming and the clash check are pure functions, tested on
// their own; listing reads the inputs' names and kinds, not their V2 data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/members.hpp"
#include "archive/zip.hpp"

namespace batch {

/// How tables are named under DIR.
struct Naming {
  std::string directory;  ///< DIR as given, without trailing slashes (but "/" itself)
  bool parents = false;   ///< --parents: each input's folders are kept under DIR
};

/// The path under DIR, without extension, that an input's tables are named after: its name
/// without folders and extension ("x/NAME.V2" gives "NAME", "in/REC.zip" gives "REC"); with
/// `parents` its folders kept as `cp --parents` keeps them ("x/y/NAME.V2" gives "x/y/NAME",
/// "/abs/N.V2" gives "abs/N", "./x//N.V2" gives "x/N"). Returns "" and sets `refusal` (the text
/// after the file's name in a message) when the path cannot be kept under DIR (a ".."), names no
/// file, or would give a name holding a control character.
std::string input_stem(const std::string& file, bool parents, std::string& refusal);

/// The end of the name of a record file's table: ".csv" for a V2 file (`v2`), and for a file of
/// any other kind ".<its extension in lower case>.csv" ("X.acc.V2c" gives ".v2c.csv",
/// "CE89146.V1" gives ".v1.csv"), so that two kinds of one recording never clash.
std::string table_ending(std::string_view file, bool v2);

/// The catalog of a run, under DIR: one row per column of every table the run wrote.
inline constexpr std::string_view kCatalog = "catalog.csv";

/// The metadata file beside the table `table` (a path under DIR ending in ".csv"): the same path
/// ending in ".json" ("REC/CHAN1.csv" gives "REC/CHAN1.json", "X.v3.csv" "X.v3.json").
std::string metadata_path(std::string_view table);

/// DIR/PATH as messages name a path under DIR.
std::string shown_path(const std::string& directory, std::string_view path);

/// Why the table `path` under `directory` cannot be made, or "": a name holding a control
/// character, or a path of PATH_MAX bytes or more, which no other program could open by name,
/// or a name longer than NAME_MAX bytes; the lengths are those of its metadata file
/// (metadata_path), one byte longer.
std::string table_refusal(const std::string& directory, std::string_view path);

/// A V2 file of the plan: how messages name it ("in/REC.zip/sub/CHAN1.V2") and its table, a path
/// under DIR ("REC/sub/CHAN1.csv"); or, when it is refused before it is read, the message body.
struct PlannedFile {
  std::string display;
  std::string table;    ///< "" when refused
  std::string refusal;  ///< message body, "" when it is to be converted
};

/// One item of work: a plain V2 file, or one top-level member of an archive (a V2 member, or a
/// nested archive with all its V2 members); or an input refused as a whole (counted as one file);
/// or an input skipped as the same bytes as an earlier one (counted as none).
struct Unit {
  std::size_t input = 0;
  std::optional<archive::Entry> entry;  ///< set for an archive's member
  std::vector<PlannedFile> files;       ///< in natural order
  std::string refusal;                  ///< message body when the input is refused as a whole
  std::string note;                     ///< message body when the input is skipped
  std::uint64_t bytes = 0;  ///< the sizes of its record files, as the file or archive states them

  /// The V2 files this unit counts for in the summary.
  std::size_t count() const { return !refusal.empty() ? 1 : files.size(); }
};

/// A path under DIR that one input needs: a table, or an archive's folder, which holds that
/// archive's tables and no other input's.
struct Claim {
  std::size_t input = 0;     ///< the input that needs it
  std::string_view display;  ///< how messages name the file behind it; "" for the run's catalog
  std::string_view path;     ///< under DIR, names separated by single slashes
  bool folder = false;       ///< an archive's folder (else a table)
};

/// Every clash among `claims`, as message bodies in the order met: two tables of one path, an
/// archive's folder that another input also needs (for a folder or a table), and a path that
/// would be a table and a folder at once. A claim is tested against the ones before it; the
/// claims of an input whose folder clashed are not tested further. Time and memory are linear in
/// the total length of the paths.
std::vector<std::string> find_clashes(const std::vector<Claim>& claims,
                                      const std::string& directory);

/// What the run is to do.
struct Plan {
  std::vector<Unit> units;  ///< in the order of the inputs
  /// Per input: its bytes when they were read whole while listing (a pipe, a device, which
  /// cannot be read twice), else null.
  std::vector<std::shared_ptr<const archive::Buffer>> held;
  std::vector<std::string> clashes;  ///< message bodies; the run must not start when any
  std::string replaced;              ///< message body of a table that would replace an input
  std::size_t total = 0;             ///< the V2 files counted in the summary
  /// The size of the largest record file to convert, as its file or archive states it, so that
  /// each worker can take its buffers once, before its first file.
  std::uint64_t largest = 0;
};

/// Lists `files` on `jobs` workers at most (one for every 32 inputs), names every table, skips
/// inputs that repeat an earlier one (the same file, or the same bytes), and checks the names:
/// clashes between the tables, and a table that would replace one of the inputs. An input that
/// cannot be read or listed gives a unit with its refusal; memory that cannot be had while listing
/// one is its refusal too. An archive whose V2 members and nested archives would inflate to more
/// than `max_ratio` times its size is refused as a whole.
Plan make_plan(const std::vector<std::string>& files, const Naming& naming, unsigned jobs,
               std::uint64_t max_ratio = archive::kDefaultMaxRatio);

}  // namespace batch
