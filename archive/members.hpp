// The members of an archive that conversion reads: record files and nested archives, found by
// their names and taken in the natural order of their names, with member paths checked before
// they become output paths.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/zip.hpp"

namespace archive {

/// What a member is, by the end of its name in any case: a record file (".v1", ".v2", ".v3",
/// ".raw", ".v0c", ".v1c", ".v2c", ".at2", ".vt2", ".dt2": what the file holds is found from its
/// content), ".zip" a nested archive; everything else (pictures, text, directories) is skipped.
enum class Kind { record, zip, other };
Kind kind_of(std::string_view name);

/// The extension of a path's last component in lower case, without its point ("v2c" for
/// "sub/X.acc.V2c"), or "" when it has none.
std::string lower_extension(std::string_view path);

/// A member's name as a relative path: '\' read as '/', empty and "." components dropped.
/// Returns "" and sets `error` when the name is absolute (a leading '/' or a drive letter),
/// climbs out with "..", holds a NUL byte or names nothing.
std::string safe_path(std::string_view name, std::string& error);

/// `path` without the extension of its last component: "sub/CHAN1.V2" gives "sub/CHAN1",
/// "REC.zip" gives "REC"; a name that is only an extension (".V2"), or whose rest would be "."
/// or ".." ("...zip"), is kept whole.
std::string without_extension(std::string_view path);

/// Compares member names in natural order, as a person lists files: path component by component
/// ('/' or '\\' between them), letters without regard to case, a run of digits as the number it
/// writes (CHAN2 before CHAN10). Names that are equal so are ordered by the first run of digits
/// that differs in its leading zeros (the shorter first: CHAN2 before CHAN02), then byte by byte.
/// Returns a negative number, 0 (the same bytes) or a positive number.
int natural_compare(std::string_view a, std::string_view b);

/// Puts `entries` in the natural order of their names; entries of the same name keep the
/// archive's order.
void sort_naturally(std::vector<Entry>& entries);

/// Nested archives deeper than this are refused (an archive may even hold itself).
inline constexpr int kMaxNesting = 8;

/// The most bytes inflated from one archive, nested archives' included, as a multiple of the
/// archive's size, unless the user allows more (--max-ratio). The V2 members of real archives
/// inflate to 2.3 to 2.7 times their archive's size; a V2 file whose every value is zero, to 124
/// times. A zip bomb inflates to a thousand times or more.
inline constexpr std::uint64_t kDefaultMaxRatio = 200;

/// What may still be inflated from one archive: at most `max_ratio` times its size in all. The
/// members of nested archives count toward the archive that holds them. Used by one thread at a
/// time.
class Budget {
 public:
  Budget(std::uint64_t archive_size, std::uint64_t max_ratio);
  /// Takes `bytes` and returns true; or, when fewer are left, takes nothing, marks the bound
  /// passed and returns false.
  bool take(std::uint64_t bytes);
  /// True once a take has failed.
  bool passed() const { return passed_; }
  /// Why an archive whose bound is passed is refused (without the archive's name).
  std::string refusal() const;

 private:
  std::uint64_t left_;
  std::uint64_t max_ratio_;
  bool passed_ = false;
};

/// A record member met while walking an archive, the members of nested archives included.
struct Leaf {
  std::string display;     ///< how messages name it: "REC.zip/INNER.zip/CHAN1.V2"
  std::string path;        ///< output path without extension, relative to the archive's folder
  std::string error;       ///< why it cannot be read (then `bytes` is empty), or ""
  std::uint64_t size = 0;  ///< the member's size as the archive states it
  std::string_view bytes;  ///< its content when extracted; valid during the visit only
};

/// Called for every leaf in natural order; returning false stops the walk.
using Visit = std::function<bool(const Leaf&)>;

/// Visits the V2 members reachable through `entry` of `zip`: the entry itself when it is a V2
/// member, the V2 members of a nested archive (recursively, in natural order) when it is one,
/// nothing otherwise. `display` names the archive ("REC.zip"), `prefix` is the output folder of its
/// members relative to the top archive's folder ("" or "INNER/"). With `extract` the V2 members'
/// bytes are read into `scratch` (reused between calls); without it only their names are
/// visited (nested archives are still read, to list them). A bad path, a damaged nested archive
/// or member is visited as a leaf with its error. Every nested archive, and every V2 member
/// whether extracted or not, is first taken from `budget` at its stated size (when plausible):
/// extract never inflates more, so what is inflated never passes the bound. When the budget is
/// short, the member is visited with budget.refusal() as its error and the walk stops. Returns
/// false when the walk stopped.
bool walk_member(Zip& zip, const Entry& entry, const std::string& display,
                 const std::string& prefix, bool extract, Buffer& scratch, Budget& budget,
                 const Visit& visit, int depth = 0);

}  // namespace archive
