#include "batch/plan.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <unordered_map>
#include <utility>

#include "archive/members.hpp"
#include "batch/pool.hpp"
#include "files/input.hpp"
#include "formats/kinds.hpp"
#include "report/report.hpp"

namespace batch {

namespace {

constexpr std::size_t kNone = SIZE_MAX;

// Inputs are told apart by their size and a digest of their first bytes, so that only inputs
// alike in both are compared byte for byte: a folder of files of one size (one layout, one length)
// costs one short read each, not a comparison of every pair.
constexpr std::size_t kBeginning = 64u << 10;

// Inputs listed by each worker of the listing, at the least.
constexpr std::size_t kInputsPerLister = 32;

const char kControlRefusal[] = "its table's name would hold a control character: refused";

std::string base_name(const std::string& path) {
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  const std::size_t slash = path.rfind('/', end - 1);
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(start, end - start);
}

// A file that is open for the scope of the object.
struct OpenFile {
  int fd = -1;
  explicit OpenFile(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
};

// An input as the listing found it.
struct Listed {
  std::vector<Unit> units;
  std::string stem;         // where its tables go, when it has any
  bool archive = false;     // its tables go to the folder `stem`
  bool identified = false;  // opened: `device`, `inode` and `size` say which bytes it is
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t size = 0;
  std::uint64_t largest = 0;              // its largest record file (itself, or a member)
  std::size_t beginning = 0;              // digest of its first kBeginning bytes
  std::shared_ptr<archive::Buffer> held;  // its bytes, when they cannot be read twice
};

void refuse(Listed& listed, std::size_t input, std::string body) {
  Unit unit;
  unit.input = input;
  unit.refusal = std::move(body);
  listed.units.clear();
  listed.units.push_back(std::move(unit));
}

// The planned file of one V2 file named `display`, whose table would be `table` under DIR.
PlannedFile planned(const std::string& directory, std::string display, std::string table) {
  PlannedFile file;
  std::string why = table_refusal(directory, table);
  if (why.empty()) {
    file.table = std::move(table);
  } else {
    file.refusal = report::about(display, why);
  }
  file.display = std::move(display);
  return file;
}

Listed list_input(const std::string& file, std::size_t input, const Naming& naming,
                  std::uint64_t max_ratio) {
  Listed listed;
  OpenFile in(file);
  struct stat st;
  if (in.fd < 0 || ::fstat(in.fd, &st) != 0) {
    refuse(listed, input, report::about(file, std::strerror(errno)));
    return listed;
  }
  if (S_ISDIR(st.st_mode)) {
    refuse(listed, input, report::about(file, std::strerror(EISDIR)));
    return listed;
  }
  std::string_view head;
  // Its beginning: enough of the first records for its kind (its table's name depends on it).
  std::string first;
  if (S_ISREG(st.st_mode)) {
    first.resize(kBeginning);
    std::size_t got = 0;
    while (got < first.size()) {
      const ssize_t n =
          ::pread(in.fd, first.data() + got, first.size() - got, static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        refuse(listed, input, report::about(file, std::strerror(errno)));
        return listed;
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    first.resize(got);
    head = first;
    listed.size = static_cast<std::uint64_t>(st.st_size);
  } else {
    // A pipe or a device can be read once only: it is held in memory from here to the run.
    listed.held = std::make_shared<archive::Buffer>();
    if (int error = files::read_to_end(in.fd, *listed.held); error != 0) {
      listed.held.reset();
      refuse(listed, input, report::about(file, std::strerror(error)));
      return listed;
    }
    head = listed.held->view();
    listed.size = listed.held->size();
  }
  listed.identified = true;
  listed.beginning = std::hash<std::string_view>()(head.substr(0, kBeginning));
  listed.device = st.st_dev;
  listed.inode = st.st_ino;

  std::string why;
  listed.stem = input_stem(file, naming.parents, why);
  if (!why.empty()) {
    refuse(listed, input, report::about(file, why));
    return listed;
  }
  if (!archive::is_zip(head)) {
    Unit unit;
    unit.input = input;
    const formats::Kind kind = formats::kind_of(head);
    if (!formats::is_read(kind)) {
      // Refused now, by its kind: a file that gives no table takes no name from the others.
      PlannedFile refused;
      refused.display = file;
      refused.refusal = report::quote(file) + ":1: " +
                        formats::read(kind, head, series::Quantity::accel, series::Fallback::refuse)
                            .refusal->what;
      unit.files.push_back(std::move(refused));
    } else {
      const bool v2 = kind == formats::Kind::v2;
      listed.largest = listed.size;
      unit.bytes = listed.size;
      unit.files.push_back(planned(naming.directory, file, listed.stem + table_ending(file, v2)));
    }
    listed.units.push_back(std::move(unit));
    return listed;
  }
  listed.archive = true;
  std::string error;
  std::unique_ptr<archive::Zip> zip = listed.held
                                          ? archive::Zip::open_memory(listed.held->view(), error)
                                          : archive::Zip::open_file(in.fd, error);
  std::vector<archive::Entry> entries;
  if (zip) entries = zip->entries(error);
  if (!error.empty()) {
    refuse(listed, input, report::about(file, error));
    return listed;
  }
  archive::sort_naturally(entries);
  const std::string folder = listed.stem + "/";
  archive::Buffer scratch;
  // Every V2 member is taken from the budget at its stated size, so that an archive that would
  // pass the bound is refused as a whole before anything is converted, whatever the jobs.
  archive::Budget budget(zip->size(), max_ratio);
  for (const archive::Entry& entry : entries) {
    Unit unit;
    unit.input = input;
    unit.entry = entry;
    archive::walk_member(
        *zip, entry, file, "", false, scratch, budget, [&](const archive::Leaf& leaf) {
          if (!leaf.error.empty()) {
            PlannedFile refused;
            refused.display = leaf.display;
            refused.refusal = report::about(leaf.display, leaf.error);
            unit.files.push_back(std::move(refused));
          } else {
            listed.largest = std::max(listed.largest, leaf.size);
            unit.bytes += leaf.size;
            unit.files.push_back(planned(
                naming.directory, leaf.display,
                folder + leaf.path +
                    table_ending(leaf.display, archive::lower_extension(leaf.display) == "v2")));
          }
          return true;
        });
    if (budget.passed()) {
      listed.units.clear();
      refuse(listed, input, report::about(file, budget.refusal()));
      return listed;
    }
    if (!unit.files.empty()) listed.units.push_back(std::move(unit));
  }
  if (listed.units.empty()) {
    refuse(listed, input, report::about(file, "no record file in the archive: refused"));
  }
  return listed;
}

// The bytes of an input, read from its start in pieces: from memory when it is held, else from
// the file by its name.
class Reader {
 public:
  Reader(const std::string& file, const archive::Buffer* held) : held_(held) {
    if (held_ == nullptr) fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  }
  ~Reader() {
    if (fd_ >= 0) ::close(fd_);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // The next `n` bytes (fewer at the end); an empty view at the end or on an error.
  std::string_view next(std::size_t n) {
    if (held_ != nullptr) {
      std::string_view rest = held_->view().substr(std::min(pos_, held_->size()));
      rest = rest.substr(0, n);
      pos_ += rest.size();
      return rest;
    }
    if (fd_ < 0) return {};
    buffer_.resize(n);
    std::size_t got = 0;
    while (got < n) {
      const ssize_t r = ::read(fd_, buffer_.data() + got, n - got);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
    return {buffer_.data(), got};
  }

 private:
  const archive::Buffer* held_;
  int fd_ = -1;
  std::size_t pos_ = 0;
  std::string buffer_;
};

// True when the inputs `a` and `b`, of `size` bytes each, hold the same bytes.
bool same_bytes(const std::string& a, const Listed& la, const std::string& b, const Listed& lb) {
  if (la.device == lb.device && la.inode == lb.inode && !la.held && !lb.held) return true;
  Reader ra(a, la.held.get());
  Reader rb(b, lb.held.get());
  constexpr std::size_t kPiece = 256u << 10;
  for (std::uint64_t done = 0; done < la.size;) {
    const std::string_view x = ra.next(kPiece);
    const std::string_view y = rb.next(kPiece);
    if (x.empty() || x != y) return false;
    done += x.size();
  }
  return true;
}

// The input each input repeats (the same file, or the same bytes as an earlier one), or kNone.
std::vector<std::size_t> repeated_inputs(const std::vector<std::string>& files,
                                         const std::vector<Listed>& listed) {
  std::vector<std::size_t> same_as(files.size(), kNone);
  std::map<std::pair<std::uint64_t, std::size_t>, std::vector<std::size_t>> alike;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!listed[i].identified) continue;
    std::vector<std::size_t>& earlier = alike[{listed[i].size, listed[i].beginning}];
    for (std::size_t e : earlier) {
      if (same_bytes(files[e], listed[e], files[i], listed[i])) {
        same_as[i] = e;
        break;
      }
    }
    if (same_as[i] == kNone) earlier.push_back(i);
  }
  return same_as;
}

// A report of a table that would replace one of the inputs (a V2 file named NAME.csv converted
// into its own folder), or "".
std::string replaced_input(const Plan& plan, const std::vector<std::string>& files,
                           const std::vector<Listed>& listed, const std::string& directory) {
  std::map<std::pair<dev_t, ino_t>, std::size_t> inputs;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (listed[i].identified) inputs.emplace(std::make_pair(listed[i].device, listed[i].inode), i);
  }
  struct stat st;
  for (const Unit& unit : plan.units) {
    for (const PlannedFile& file : unit.files) {
      if (file.table.empty()) continue;
      for (const std::string& written : {file.table, metadata_path(file.table)}) {
        const std::string path = shown_path(directory, written);
        if (::stat(path.c_str(), &st) != 0) continue;
        auto it = inputs.find({st.st_dev, st.st_ino});
        if (it != inputs.end()) {
          return report::quote(file.display) + " would be converted to " + report::quote(path) +
                 ", which is the input " + report::quote(files[it->second]);
        }
      }
    }
  }
  const std::string catalog = shown_path(directory, std::string(kCatalog));
  if (::stat(catalog.c_str(), &st) == 0) {
    auto it = inputs.find({st.st_dev, st.st_ino});
    if (it != inputs.end()) {
      return "the catalog " + report::quote(catalog) + " would replace the input " +
             report::quote(files[it->second]);
    }
  }
  return "";
}

}  // namespace

std::string metadata_path(std::string_view table) {
  constexpr std::string_view kTable = ".csv";
  if (table.size() >= kTable.size() && table.substr(table.size() - kTable.size()) == kTable) {
    table.remove_suffix(kTable.size());
  }
  return std::string(table) + ".json";
}

std::string table_ending(std::string_view file, bool v2) {
  const std::string ext = archive::lower_extension(file);
  return v2 || ext.empty() ? ".csv" : "." + ext + ".csv";
}

std::string input_stem(const std::string& file, bool parents, std::string& refusal) {
  std::string stem;
  if (!parents) {
    const std::string base = base_name(file);
    if (base.empty() || base == "/" || base == "." || base == "..") {
      refusal = "names no file";
      return "";
    }
    stem = archive::without_extension(base);
  } else {
    std::size_t start = 0;
    std::string last;
    while (start <= file.size()) {
      std::size_t slash = file.find('/', start);
      if (slash == std::string::npos) slash = file.size();
      const std::string_view part(file.data() + start, slash - start);
      start = slash + 1;
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        refusal = "with --parents its path would climb out of the output folder with '..': refused";
        return "";
      }
      if (!last.empty()) stem += last + "/";
      last = part;
    }
    if (last.empty()) {
      refusal = "names no file";
      return "";
    }
    stem += archive::without_extension(last);
  }
  if (report::has_control_character(stem)) {
    refusal = kControlRefusal;
    return "";
  }
  return stem;
}

std::string shown_path(const std::string& directory, std::string_view path) {
  std::string shown = directory;
  if (shown.empty() || shown.back() != '/') shown += '/';
  shown += path;
  return shown;
}

std::string table_refusal(const std::string& directory, std::string_view path) {
  if (report::has_control_character(path)) return kControlRefusal;
  // The metadata file beside the table has the longer name.
  const std::string metadata = metadata_path(path);
  const std::size_t slash = metadata.rfind('/');
  const std::size_t name =
      slash == std::string::npos ? metadata.size() : metadata.size() - slash - 1;
  if (directory.size() + 1 + metadata.size() >= PATH_MAX || name > NAME_MAX) {
    return std::strerror(ENAMETOOLONG);
  }
  return "";
}

std::vector<std::string> find_clashes(const std::vector<Claim>& claims,
                                      const std::string& directory) {
  // The paths as one tree of names, DIR its root: each node found by its parent and its name, so
  // that every name of every path is looked at once.
  struct Node {
    std::size_t table = kNone;  // the claim whose table it is
    std::size_t owner = kNone;  // the claim of the archive whose folder it is
    std::size_t first = kNone;  // the first claim that reached it (through it or to it)
    std::size_t other = kNone;  // the first claim of another input than `first`'s that did
  };
  struct Key {
    std::size_t parent;
    std::string_view name;
    bool operator==(const Key&) const = default;
  };
  struct Hash {
    std::size_t operator()(const Key& k) const {
      return std::hash<std::string_view>()(k.name) * 31 + k.parent;
    }
  };
  std::vector<Node> nodes(1);
  std::unordered_map<Key, std::size_t, Hash> children;
  std::vector<std::string> clashes;
  std::vector<bool> settled;  // inputs whose folder clashed

  auto q = [](std::string_view s) { return report::quote(s); };
  auto shown = [&](std::string_view path) { return q(shown_path(directory, path)); };
  auto who = [&](std::size_t c) {
    return claims[c].display.empty() ? std::string("the catalog of the run") : q(claims[c].display);
  };
  auto same_table = [&](std::size_t a, std::size_t b) {
    clashes.push_back(who(a) + " and " + who(b) + " would both be converted to " +
                      shown(claims[b].path));
  };
  auto shared_folder = [&](std::size_t a, std::size_t b, std::string_view folder) {
    clashes.push_back(who(a) + " and " + who(b) + " would both be converted into " +
                      shown(std::string(folder) + "/"));
  };
  auto table_and_folder = [&](std::size_t table, std::size_t folder) {
    clashes.push_back(shown(claims[table].path) + " would be both the table of " + who(table) +
                      " and a folder for " + who(folder));
  };

  for (std::size_t c = 0; c < claims.size(); ++c) {
    const Claim& claim = claims[c];
    if (claim.input < settled.size() && settled[claim.input]) continue;
    auto reach = [&](Node& n) {
      if (n.first == kNone) {
        n.first = c;
      } else if (n.other == kNone && claims[n.first].input != claim.input) {
        n.other = c;
      }
    };
    // A claim of another input than this one's that reached node `n`, or kNone.
    auto other_input = [&](const Node& n) {
      return n.first != kNone && claims[n.first].input != claim.input ? n.first : n.other;
    };
    std::size_t node = 0;
    bool clashed = false;
    for (std::size_t start = 0; !clashed;) {
      std::size_t slash = claim.path.find('/', start);
      const bool last = slash == std::string_view::npos;
      if (last) slash = claim.path.size();
      const Key key{node, claim.path.substr(start, slash - start)};
      auto [it, fresh] = children.try_emplace(key, nodes.size());
      if (fresh) nodes.emplace_back();
      node = it->second;
      Node& n = nodes[node];
      const std::string_view here = claim.path.substr(0, slash);
      if (!last || claim.folder) {
        if (n.table != kNone) {
          table_and_folder(n.table, c);
          clashed = true;
        } else if (n.owner != kNone && claims[n.owner].input != claim.input) {
          shared_folder(n.owner, c, here);
          clashed = true;
        } else if (last && other_input(n) != kNone) {
          shared_folder(other_input(n), c, here);
          clashed = true;
        } else {
          if (last) n.owner = c;
          reach(n);
        }
      } else if (n.table != kNone) {
        same_table(n.table, c);
        clashed = true;
      } else if (n.first != kNone) {
        table_and_folder(c, n.first);
        clashed = true;
      } else {
        n.table = c;
        reach(n);
      }
      if (last) break;
      start = slash + 1;
    }
    if (clashed && claim.folder) {
      if (settled.size() <= claim.input) settled.resize(claim.input + 1);
      settled[claim.input] = true;
    }
  }
  return clashes;
}

Plan make_plan(const std::vector<std::string>& files, const Naming& naming, unsigned jobs,
               std::uint64_t max_ratio) {
  std::vector<Listed> listed(files.size());
  // A plain file is listed in tens of microseconds, about what starting a thread costs: a few
  // inputs are listed faster by fewer workers.
  const std::size_t listers = std::min<std::size_t>(jobs, 1 + files.size() / kInputsPerLister);
  WorkerPool(files.size(), static_cast<unsigned>(listers), [&](std::size_t input, unsigned) {
    try {
      listed[input] = list_input(files[input], input, naming, max_ratio);
    } catch (const std::bad_alloc&) {  // an exception would end the process from a worker
      listed[input] = Listed{};
      refuse(listed[input], input, report::about(files[input], std::strerror(ENOMEM)));
    }
  }).join();

  Plan plan;
  plan.held.resize(files.size());
  const std::vector<std::size_t> same_as = repeated_inputs(files, listed);
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (same_as[i] != kNone) {
      Unit unit;
      unit.input = i;
      unit.note =
          report::about(files[i], "skipped: the same bytes as " + report::quote(files[same_as[i]]));
      plan.units.push_back(std::move(unit));
      continue;
    }
    plan.held[i] = listed[i].held;
    plan.largest = std::max(plan.largest, listed[i].largest);
    for (Unit& unit : listed[i].units) plan.units.push_back(std::move(unit));
  }

  // The catalog first, as an input of its own; then each input's folder and tables. The
  // metadata files are checked once the tables are known not to clash, so that a clash of two
  // tables is not told again for their metadata files.
  std::vector<Claim> claims;
  claims.push_back({files.size(), "", kCatalog, false});
  std::vector<std::string> metadata_paths;
  std::size_t last_input = kNone;
  for (const Unit& unit : plan.units) {
    plan.total += unit.count();
    for (const PlannedFile& file : unit.files) {
      if (file.table.empty()) continue;
      const Listed& from = listed[unit.input];
      if (from.archive && unit.input != last_input) {  // its folder, before its first table
        claims.push_back({unit.input, files[unit.input], from.stem, true});
      }
      last_input = unit.input;
      claims.push_back({unit.input, file.display, file.table, false});
      metadata_paths.push_back(metadata_path(file.table));
    }
  }
  plan.clashes = find_clashes(claims, naming.directory);
  if (plan.clashes.empty()) {
    std::vector<Claim> with_metadata;
    with_metadata.reserve(claims.size() + metadata_paths.size());
    std::size_t m = 0;
    for (const Claim& claim : claims) {
      with_metadata.push_back(claim);
      if (!claim.folder && !claim.display.empty()) {
        with_metadata.push_back({claim.input, claim.display, metadata_paths[m++], false});
      }
    }
    plan.clashes = find_clashes(with_metadata, naming.directory);
  }
  if (plan.clashes.empty()) plan.replaced = replaced_input(plan, files, listed, naming.directory);
  return plan;
}

}  // namespace batch
