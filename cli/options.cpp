/*
 * Turns the command line into Options with getopt_long and holds the help text. Each option sets
 * its field as it is met, and a bad option argument ends the parse at once through usage_error,
 * which reports the message, points to --help and marks the action. -h and -V also return at once.
 * Once the loop ends, the operands become the files and the checks on combinations run in a fixed
 * order, so only the first that fails is reported.
 */
#include "cli/options.hpp"

#include <getopt.h>

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "report/report.hpp"

namespace cli {

namespace {

// No leading '+' or '-', so GNU getopt_long permutes the arguments: "FILE -o TABLE" parses like
// "-o TABLE FILE".
constexpr char kShortOptions[] = "o:q:d:j:m:u:hV";  // operands may come before options
// Codes from 256 up cannot equal any character of kShortOptions, so the value getopt_long returns
// tells each long-only option apart.
constexpr int kParents = 256;                       // --parents has no short form, as in cp
constexpr int kMaxRatio = 257;                      // nor --max-ratio
constexpr int kChecksum = 258;                      // nor --checksum
constexpr int kList = 259;                          // nor --list
constexpr int kUtc = 260;                           // nor --utc
// parse_ratio stops as soon as its running value passes this, so the value never goes beyond ten
// times this plus 9 and cannot overflow.
constexpr std::uint64_t kMaxRatioLimit = 1000000000;

// Each entry's flag is nullptr, so getopt_long returns the entry's last field; the all-null entry
// ends the table as getopt_long requires.
const option kLongOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"quantity", required_argument, nullptr, 'q'},
    {"directory", required_argument, nullptr, 'd'},
    {"jobs", required_argument, nullptr, 'j'},
    {"parents", no_argument, nullptr, kParents},
    {"max-ratio", required_argument, nullptr, kMaxRatio},
    {"metadata", required_argument, nullptr, 'm'},
    {"checksum", no_argument, nullptr, kChecksum},
    {"list", no_argument, nullptr, kList},
    {"unit", required_argument, nullptr, 'u'},
    {"utc", no_argument, nullptr, kUtc},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

void try_help() {
  std::fputs("Try 'cdmg2csv --help' for more information.\n", stderr);
}

// An argument in a message: in single quotes, or quoted by the reporter when it must be.
std::string shown(std::string_view argument) {
  // When report::quote changed the text it has quoted it already; otherwise it is wrapped here, so
  // foo shows as 'foo'.
  std::string quoted = report::quote(argument);
  return quoted != argument ? quoted : "'" + quoted + "'";
}

// A count of jobs: decimal digits only, 1 or more, at most 4096.
bool parse_jobs(const char* text, unsigned& jobs) {
  unsigned long n = 0;
  // An empty argument, such as -j "", is refused before the loop.
  if (*text == '\0') return false;
  for (const char* p = text; *p != '\0'; ++p) {
    // Signs, spaces and other non-digit characters are refused: "+4" and " 4" fail, but "008" is
    // read as 8.
    if (*p < '0' || *p > '9') return false;
    n = n * 10 + static_cast<unsigned long>(*p - '0');
    // Checked after each digit, so n never goes beyond 4096 * 10 + 9. "4097" fails on its last
    // digit.
    if (n > 4096) return false;
  }
  // Only zeros, as in "0" or "000", reach here and are refused.
  if (n == 0) return false;
  jobs = static_cast<unsigned>(n);
  return true;
}

// A ratio for --max-ratio: decimal digits only, from 1 to kMaxRatioLimit.
bool parse_ratio(const char* text, std::uint64_t& ratio) {
  std::uint64_t n = 0;
  if (*text == '\0') return false;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    n = n * 10 + static_cast<std::uint64_t>(*p - '0');
    if (n > kMaxRatioLimit) return false;
  }
  if (n == 0) return false;
  ratio = n;
  return true;
}

// Takes a copy and returns it with only the action changed; the fields set before the error stay
// as they were.
Options usage_error(Options o, const std::string& text) {
  report::say(text);
  try_help();
  o.action = Options::Action::usage_error;
  return o;
}

}  // namespace

// Ties the default to the "(default 200)" written in the help text below.
static_assert(archive::kDefaultMaxRatio == 200, "the help text states the default");

const char* usage_text() {
  return "Usage: cdmg2csv [OPTION]... FILE...\n"
         "Convert strong-motion record files (V2, V1, V3, COSMOS, PEER; the kind of each\n"
         "is found from its content) into one comma-separated table: a header row, then\n"
         "the time and one column per channel, the values digit for digit as the files hold\n"
         "them. FILE - is standard input. A zip archive as FILE stands for its record\n"
         "members (.v1 .v2 .v3 .raw .v0c .v1c .v2c .at2 .vt2 .dt2, nested archives\n"
         "included). Without arguments, the fixed three-file run.\n"
         "\n"
         "  -o, --output=TABLE        write the table to TABLE instead of standard output;\n"
         "                            TABLE is replaced only when the table is complete\n"
         "  -q, --quantity=QUANTITY   accel (default), veloc or displ; spectra for the\n"
         "                            table of the response spectra of V3 files\n"
         "  -d, --directory=DIR       one table per record file instead: x/NAME.V2 gives\n"
         "                            DIR/NAME.csv, x/NAME.V3 DIR/NAME.v3.csv, the members\n"
         "                            of REC.zip go to DIR/REC/; every kind is converted,\n"
         "                            refused files are reported and the rest converted\n"
         "      --parents             with -d, keep each input's folders under DIR, as\n"
         "                            cp --parents does: a/b/REC.zip gives DIR/a/b/REC/\n"
         "  -j, --jobs=N              convert N files at once (default: the number of CPUs)\n"
         "      --max-ratio=N         refuse a zip archive whose members would inflate to\n"
         "                            more than N times its size (default 200)\n"
         "  -m, --metadata=FILE       write the table's metadata (JSON: per column its\n"
         "                            source, station, coordinates, orientation, start\n"
         "                            time, interval, count, peaks) to FILE, replaced only\n"
         "                            when the table is written (to TABLE or standard\n"
         "                            output); -d writes NAME.json beside each NAME.csv\n"
         "                            and DIR/catalog.csv, one row per column of the run\n"
         "      --checksum            add the SHA-256 of each source to the metadata\n"
         "      --list                print the catalog rows of the files (and archive\n"
         "                            members) to standard output; convert nothing\n"
         "  -u, --unit=UNIT           values in UNIT: cm/s2, m/s2 or g for accelerations,\n"
         "                            cm/s or m/s for velocities, cm or m for displacements\n"
         "                            (exact, but g from other units is correctly rounded\n"
         "                            to one more digit); raw counts and spectra keep theirs\n"
         "      --utc                 times as instants in UTC (2012-02-13T21:06:45.005Z):\n"
         "                            the record's start plus each sample's time, exactly\n"
         "  -h, --help                display this help and exit\n"
         "  -V, --version             output version information and exit\n"
         "\n"
         "Exit status: 0 when the table is written, 1 when a file is refused or the table\n"
         "cannot be written (nothing is written then), 2 for a usage error. With -d: 0 when\n"
         "every file is converted, 1 when any is refused (the others are still written).\n";
}

Options parse_options(int argc, char** argv) {
  Options o;
  // getopt's messages name the program as argv[0] does; they must say cdmg2csv.
  std::vector<char*> args(argv, argv + argc);
  // args[0] points into this string, so it must live until the parse is done.
  std::string name(report::kProgram);
  args[0] = name.data();
  // Keeps the copy null-terminated past argc, as argv is.
  args.push_back(nullptr);
  // getopt_long prints its own message for an unknown option or a missing argument, so the default
  // case below only adds the --help hint.
  opterr = 1;
  optind = 0;  // a full reset, so that a second parse in one process starts afresh
  int c;
  // No longindex is asked for, since each long option is told apart by its returned code.
  while ((c = getopt_long(argc, args.data(), kShortOptions, kLongOptions, nullptr)) != -1) {
    switch (c) {
      case 'o':
        o.output = optarg;
        break;
      case 'q': {
        // A later -q of a quantity clears this again, so the last -q wins: "-q spectra -q veloc"
        // gives a velocity table.
        if (std::string_view(optarg) == "spectra") {
          o.spectra = true;
          break;
        }
        auto q = v2::quantity_from_name(optarg);
        if (!q) {
          return usage_error(
              o, "invalid quantity " + shown(optarg) + " (accel, veloc, displ or spectra)");
        }
        o.quantity = *q;
        o.spectra = false;
        break;
      }
      case 'd':
        // The directory's text is stored as given; only an empty one is refused here.
        if (*optarg == '\0') return usage_error(o, "the output folder of -d is empty");
        o.directory = optarg;
        break;
      case 'j':
        if (!parse_jobs(optarg, o.jobs)) {
          return usage_error(o, "invalid number of jobs " + shown(optarg) + " (1 to 4096)");
        }
        break;
      case kParents:
        o.parents = true;
        break;
      case kMaxRatio:
        if (!parse_ratio(optarg, o.max_ratio)) {
          return usage_error(
              o, "invalid ratio " + shown(optarg) + " for --max-ratio (1 to 1000000000)");
        }
        break;
      case 'm':
        if (*optarg == '\0') return usage_error(o, "the metadata file of -m is empty");
        o.metadata = optarg;
        break;
      case kChecksum:
        o.checksum = true;
        break;
      case kList:
        o.list = true;
        break;
      case 'u': {
        auto target = units::target_from_name(optarg);
        if (!target) {
          return usage_error(
              o, "invalid unit " + shown(optarg) + " (cm/s2, m/s2, g, cm/s, m/s, cm or m)");
        }
        o.unit = *target;
        break;
      }
      case kUtc:
        o.utc = true;
        break;
      // -h and -V return at once: options after them are never parsed, so "-h --bogus" prints the
      // help, while "--bogus -h" is a usage error.
      case 'h':
        o.action = Options::Action::help;
        return o;
      case 'V':
        o.action = Options::Action::version;
        return o;
      // '?' from getopt_long for an unknown option or a missing argument; ':' is never returned,
      // as kShortOptions does not start with it.
      default:  // getopt has said what is wrong
        try_help();
        o.action = Options::Action::usage_error;
        return o;
    }
  }
  // Reads from args, not argv: getopt_long permuted args and moved the operands to its end,
  // starting at optind.
  for (int i = optind; i < argc; ++i) o.files.emplace_back(args[static_cast<std::size_t>(i)]);
  // The checks from here on run in this order, and only the first one that fails is reported.
  if (o.files.empty()) return usage_error(o, "missing file operand");
  if (o.directory && o.output) return usage_error(o, "-d and -o cannot be used together");
  if (o.parents && !o.directory) return usage_error(o, "--parents needs -d");
  // With --list only the listing runs, so outputs of any kind are refused, whatever their order on
  // the line.
  if (o.list && (o.directory || o.output || o.metadata)) {
    return usage_error(o, "--list converts nothing: it takes no -d, -o or -m");
  }
  if (o.list && (o.unit || o.utc)) {
    return usage_error(o, "--list shows the files as they are: it takes no -u or --utc");
  }
  if (o.metadata && o.directory) {
    return usage_error(o, "-m is for the one table: -d writes the metadata beside each table");
  }
  // The two names are compared as text.
  if (o.metadata && o.output && *o.metadata == *o.output) {
    return usage_error(o, "the metadata file and the table are both " + shown(*o.metadata));
  }
  // --checksum is accepted only with -m, -d or --list.
  if (o.checksum && !o.metadata && !o.directory && !o.list) {
    return usage_error(o, "--checksum needs -m, -d or --list");
  }
  if (o.unit && o.spectra) {
    return usage_error(o, "-u does not apply to spectra: their table keeps the files' units");
  }
  if (o.utc && o.spectra)
    return usage_error(o, "--utc does not apply to spectra: they have no times");
  // Checked after the loop, so the last -q given (or the default accel) is the quantity the unit
  // is tested against, whatever the order of -u and -q.
  if (o.unit && !units::applies(*o.unit, o.quantity)) {
    return usage_error(o, "unit " + shown(units::target_name(*o.unit)) + " does not apply to " +
                              std::string(series::quantity_word(o.quantity)) + " (-q " +
                              std::string(series::quantity_name(o.quantity)) + ")");
  }
  // Any "-" among the operands is refused with -d, not only the first.
  if (o.directory) {
    for (const std::string& f : o.files) {
      if (f == "-") return usage_error(o, "-d cannot read standard input (FILE -)");
    }
  }
  return o;
}

}  // namespace cli
