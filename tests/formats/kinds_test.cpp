// The kind of a file from its first records: every real file beside the repository
// (../shared/data) with the kind it is, small cuts of first records that tell the kinds apart,
// and what a file of a kind recognised but not read, or of no kind, is refused with.
#include "formats/kinds.hpp"

#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "archive/zip.hpp"
#include "tests/cosmos/cosmos_file.hpp"
#include "tests/support/process.hpp"

namespace {

using formats::Kind;

// Checks formats::kind_of, which tells a file's kind from its first records, and the naming and
// reading that depend on that kind. Real files under test_support::shared_data_dir() are
// classified through a parameterised table, and a directory scan keeps that table complete. A
// zip's members are classified after extraction, and kinds recognised but not read are passed to
// formats::read to see how they are refused. Small cuts of first records then pin the boundaries
// between look-alike kinds, and the last tests check kind_name, is_read and a COSMOS read through
// formats::read. read_if_present gives an empty string for an absent or unreadable file, which
// every real-file test takes as a reason to skip.
std::string read_if_present(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  return text.str();
}

// --- The real files -------------------------------------------------------------------------

struct RealFile {
  // Written exactly as folder + "/" + file name, since EveryFileHasItsRow looks up directory
  // entries in that form.
  const char* path;  // under the shared data folder
  // What kind_of must return for the whole file's bytes.
  Kind kind;
};

// Lets googletest show each parameter by its path in test names and failure output rather than as
// raw bytes.
void PrintTo(const RealFile& f, std::ostream* os) {
  *os << f.path;
}

// V1, V3 and PEER files are of no kind yet: their readers and signatures come with them, and
// their rows here change then.
const RealFile kRealFiles[] = {
    {"v2/CE58667.V2", Kind::v2},
    {"v2/CE89146.V2", Kind::v2},
    {"coalinga1983-36456/ce36456p_CE36456.V2", Kind::v2},
    {"coalinga1983-36456/ktz/KTZ-N00.txt", Kind::v2},
    {"coalinga1983-36456/ktz/KTZ-N90.txt", Kind::v2},
    {"coalinga1983-36456/ktz/KTZ-UP.txt", Kind::v2},
    {"imperialvalley1979-01336/CHAN01.V2", Kind::v2},
    {"imperialvalley1979-01336/CHAN14.V2", Kind::v2},
    {"imperialvalley1979-01336/CHAN15.V2", Kind::v2},
    {"imperialvalley1979-01336/CHAN24.V2", Kind::v2},
    {"cosmos/CE23837.V1C", Kind::cosmos},
    {"cosmos/NCMLI--n.00725272.HNE.--.V1c", Kind::cosmos},
    {"cosmos/NP1795-n.305.v0c", Kind::cosmos},
    {"cosmos/us1000hyfh_akbmrp_AKBMR--n.1000hyfh.BNZ.--.acc.V2c", Kind::cosmos},
    {"other-kinds/0111a.smc", Kind::smc},
    {"other-kinds/AOM0011801241951.EW", Kind::knet},
    {"other-kinds/20180212_211557_WPWS_20.V2A", Kind::geonet},
    {"v1/CE89146.V1", Kind::v1},  // its first line, "Uncorrected Accelerogram Data", is no V2's
    {"v1/NEWPORT.RAW", Kind::v1},
    {"v3/CE89146.V3", Kind::v3},
    {"v3/MTWILSON.V3", Kind::v3},
    {"v3/hayward2021_chan001.v3", Kind::v3},
    {"at2/IELC180.DT2", Kind::peer},
    {"at2/NIS090.AT2", Kind::peer},
    {"at2/RSN31_PARKF_C08050.AT2", Kind::peer},
    {"at2/RSN763_LOMAP_GIL067.AT2", Kind::peer},
};

class RealFileKind : public testing::TestWithParam<RealFile> {};

TEST_P(RealFileKind, IsFoundFromItsContent) {
  const std::string path = test_support::shared_data_dir() + "/" + GetParam().path;
  const std::string bytes = read_if_present(path);
  // An empty file is skipped like an absent one, so a real file of zero bytes is never checked as
  // unknown.
  if (bytes.empty()) GTEST_SKIP() << "no real file at " << path;
  // On failure the streamed text names the kind actually found, through kind_name.
  EXPECT_EQ(formats::kind_of(bytes), GetParam().kind)
      << formats::kind_name(formats::kind_of(bytes));
}

// One test per row of kRealFiles, in the table's order.
INSTANTIATE_TEST_SUITE_P(SharedData, RealFileKind, testing::ValuesIn(kRealFiles));

// Every record file of the shared folders has its row above: a file added there must be given
// its kind.
TEST(RealFileKind, EveryFileHasItsRow) {
  const std::string root = test_support::shared_data_dir();
  std::set<std::string> listed;
  for (const RealFile& f : kRealFiles) listed.insert(f.path);
  // readdir does not descend, so the ktz subfolder is listed on its own and skipped by name inside
  // its parent. A folder used in kRealFiles paths must also appear here for its files to be
  // checked.
  const char* folders[] = {"v1",
                           "v2",
                           "v3",
                           "at2",
                           "cosmos",
                           "other-kinds",
                           "coalinga1983-36456",
                           "coalinga1983-36456/ktz",
                           "imperialvalley1979-01336"};
  std::size_t seen = 0;
  for (const char* folder : folders) {
    DIR* dir = ::opendir((root + "/" + folder).c_str());
    // A folder that is absent is passed over, not failed.
    if (dir == nullptr) continue;
    while (const dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      // Notes (.md) and archives (.zip) are not record files; the zip's members are checked in
      // MembersOfTheDistributionZip.
      if (name == "." || name == ".." || name == "ktz" || name.ends_with(".md") ||
          name.ends_with(".zip")) {
        continue;
      }
      // Counts every entry checked, so the test skips only when none of the folders yielded a
      // single file.
      ++seen;
      // count on a set is 1 or 0, so any file without a row fails and is named.
      EXPECT_TRUE(listed.count(std::string(folder) + "/" + name)) << folder << "/" << name;
    }
    ::closedir(dir);
  }
  if (seen == 0) GTEST_SKIP() << "no real files at " << root;
}

// The members of a distribution zip: twenty V2 files of an older layout, twenty V3 files whose
// second record is a V2's first.
TEST(RealFileKind, MembersOfTheDistributionZip) {
  const std::string path = test_support::shared_data_dir() + "/v2/petrolia_25apr1992_ce89324p.zip";
  const std::string bytes = read_if_present(path);
  if (bytes.empty()) GTEST_SKIP() << "no real file at " << path;
  std::string error;
  // Opens the archive from the bytes already read; on failure zip is null and error says why.
  std::unique_ptr<archive::Zip> zip = archive::Zip::open_memory(bytes, error);
  ASSERT_TRUE(zip) << error;
  std::size_t v2 = 0;
  std::size_t v3 = 0;
  archive::Buffer member;
  // entries may report a listing failure through the same error string, which is checked only
  // after the loop.
  for (const archive::Entry& e : zip->entries(error)) {
    // extract returns an empty string on success; the one buffer is refilled for each member.
    ASSERT_EQ(zip->extract(e, member), "") << e.name;
    const Kind kind = formats::kind_of(member.view());
    // Any member not named .V2 is expected to be V3, so the two counts of 20 also catch a member
    // of any other name.
    if (e.name.ends_with(".V2")) {
      EXPECT_EQ(kind, Kind::v2) << e.name;
      ++v2;
    } else {
      EXPECT_EQ(kind, Kind::v3) << e.name;
      ++v3;
    }
  }
  EXPECT_EQ(error, "");
  EXPECT_EQ(v2, 20u);
  EXPECT_EQ(v3, 20u);
}

// A recognised kind that is not read is refused naming it, at record 1; a file of no kind says
// which kinds are read.
TEST(RealFileKind, KindsNotReadAreRefusedByName) {
  const struct {
    const char* path;
    const char* what;
  } cases[] = {
      {"other-kinds/0111a.smc", "USGS SMC file: not supported"},
      {"other-kinds/AOM0011801241951.EW", "K-NET/KiK-net file: not supported"},
      {"other-kinds/20180212_211557_WPWS_20.V2A", "GeoNet V1A/V2A file: not supported"},
  };
  for (const auto& c : cases) {
    const std::string path = test_support::shared_data_dir() + "/" + c.path;
    const std::string bytes = read_if_present(path);
    // An absent file skips the remaining cases too, not just this one.
    if (bytes.empty()) GTEST_SKIP() << "no real file at " << path;
    const Kind kind = formats::kind_of(bytes);
    EXPECT_FALSE(formats::is_read(kind)) << c.path;
    // With Fallback::refuse nothing is read in place of the asked quantity, so the refusal must
    // come from the kind alone.
    const series::Reading r =
        formats::read(kind, bytes, series::Quantity::accel, series::Fallback::refuse);
    ASSERT_TRUE(r.refusal) << c.path;
    EXPECT_EQ(r.refusal->record, 1u) << c.path;
    EXPECT_EQ(r.refusal->what, c.what) << c.path;
    // A refused file yields no channels at all.
    EXPECT_TRUE(r.channels.empty());
  }
}

// --- First records cut from the real files ---------------------------------------------------

struct Cut {
  // Shown as the test's parameter name through PrintTo.
  const char* name;
  // The bytes passed to kind_of, with whatever line ends the cut was built with.
  std::string head;
  Kind kind;
};

void PrintTo(const Cut& c, std::ostream* os) {
  *os << c.name;
}

class FirstRecords : public testing::TestWithParam<Cut> {};

TEST_P(FirstRecords, TellTheKind) {
  EXPECT_EQ(formats::kind_of(GetParam().head), GetParam().kind)
      << formats::kind_name(formats::kind_of(GetParam().head));
}

// Appends eol after every record, the last included, so lines({"a", "b"}) is "a\r\nb\r\n" and an
// empty list gives an empty string.
std::string lines(std::initializer_list<const char*> records, const char* eol = "\r\n") {
  std::string t;
  for (const char* r : records) t += std::string(r) + eol;
  return t;
}

// Twelve records with CRLF ends. The twelfth is the integer header, which SmcWithoutIntegerHeader
// removes to show that the kind rests on it.
const std::string kSmcHead = lines({
    "2 CORRECTED ACCELEROGRAM                                                        ",
    "*                                                                               ",
    "SAF0A                                                                           ",
    "     1989  10  18    0004 Loma Prieta, CA                                       ",
    "Moment Mag=      7.1 Ms=      7.1 Ml=      7.0                                  ",
    "station = San Francisco, 1295 Shafter, F component=    360                      ",
    "epicentral dist =     89.0       pk     =    104.4                              ",
    "inst type=SMA-1      data source = USGS                                         ",
    "*                                                                               ",
    "*                                                                               ",
    "*                                                                               ",
    "    -32768      1989       291         0         4         0    -32768       111",
});

// Fourteen records with bare LF ends. Record 11 is the sampling frequency, and removing it in
// KnetWithoutSamplingFrequency leaves a head of no kind.
const std::string kKnetHead = lines(
    {
        "Origin Time       2018/01/24 19:51:00",
        "Lat.              41.0",
        "Long.             142.5",
        "Depth. (km)       30",
        "Mag.              6.2",
        "Station Code      AOM001",
        "Station Lat.      41.5267",
        "Station Long.     140.9244",
        "Station Height(m) 39",
        "Record Time       2018/01/24 19:51:43",
        "Sampling Freq(Hz) 100Hz",
        "Duration Time(s)  102",
        "Dir.              E-W",
        "Scale Factor      3920(gal)/6182761",
    },
    "\n");

// Drops 1-based record n with its line end. The loop steps past n - 1 line feeds to the start of
// record n, and the tail resumes after record n's own line feed. For "a\nb\nc\n" and n = 2, at
// becomes 2, the next line feed is at 3, and "a\nc\n" remains. Each record up to n must end in
// '\n'; a CRLF end is removed whole because '\n' is its last byte.
std::string without_record(const std::string& head, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t i = 1; i < n; ++i) at = head.find('\n', at) + 1;
  return head.substr(0, at) + head.substr(head.find('\n', at) + 1);
}

// The cuts pin the look-alikes. A V2 first line decides before the V1 line that follows it, and a
// V3 spectra line decides before the V2 line after it. A shared "Corrected accelerogram" opening
// becomes geonet from its first-line trailer or a following Site record, but unknown with neither.
// COSMOS heads tolerate other versions, extra blanks and any case, yet need the text-line count.
// Empty input, binary bytes and a 200000-byte line with no line end are all unknown.
INSTANTIATE_TEST_SUITE_P(
    Cuts, FirstRecords,
    testing::Values(
        Cut{"V2Newer",
            lines(
                {"Corrected accelerogram   58667-L2866-14236.52       Chan  1:  H1         from   ",
                 "Uncorrected Accelerogram Data             Processed: 08/24/14, CGS  667bv052   "
                 " "}),
            Kind::v2},
        Cut{"V2Older",
            lines(
                {"CORRECTED ACCELEROGRAM   36456-S4384-83123.01       CHAN  1:  90 DEG     FROM"}),
            Kind::v2},
        Cut{"V2ChannelEleven",
            lines({"CORRECTED ACCELEROGRAM   01336-C0165-79290.04       CHAN 11: 270 DEG     FROM  "
                   " "}),
            Kind::v2},
        Cut{"V2WithoutLineEnd",
            "Corrected accelerogram   89146-L2500-12044.02       Chan  1: 360 Deg     from   ",
            Kind::v2},
        // GeoNet's first words are V2's: its own facts come first.
        Cut{"GeoNet",
            lines({"Corrected accelerogram 20180212_211554_WPWS_20 GNS Science",
                   "Site WPWS      39 56 38S  176 35 04E     Basalt file:  20180212_211557_WPWS"},
                  "\n"),
            Kind::geonet},
        Cut{"GeoNetFirstLineAlone", "Corrected accelerogram 20180212_211554_WPWS_20 GNS Science",
            Kind::geonet},
        Cut{"GeoNetUncorrected",
            lines({"Uncorrected accelerogram 20180212_211554_WPWS_20",
                   "Site WPWS      39 56 38S  176 35 04E     Basalt file:  20180212_211557_WPWS"},
                  "\n"),
            Kind::geonet},
        Cut{"AccelerogramOfNoKnownKind",
            lines({"Corrected accelerogram 20180212_211554_WPWS_20", "Waipawa District Council"}),
            Kind::unknown},
        Cut{"V1FirstLine",
            lines(
                {"Uncorrected Accelerogram Data             Processed: 02/13/12, CGS  146be002    ",
                 "Record of Mon Feb 13, 2012 13:06:45.0 PST             (Avol1 v9.2,12/11 CSMIP) "
                 " "}),
            Kind::v1},
        Cut{"V3FirstLines",
            lines(
                {"Response and Fourier amplitude spectra (78 periods,  .04 -  6.0 sec)   for      ",
                 "Corrected accelerogram   89146-L2500-12044.02       Chan  1: 360 Deg     from  "
                 " "}),
            Kind::v3},
        Cut{"Cosmos", cosmos_test::Record{}.text_with(), Kind::cosmos},
        Cut{"CosmosCrLfWithTextAfter", cosmos_test::ce23837_record().text_with("\r\n"),
            Kind::cosmos},
        Cut{"CosmosOtherVersion", "Corrected acceleration (Format v01.00 with 13 text lines)\n",
            Kind::cosmos},
        Cut{"CosmosBlanksAndCase", "Velocity data  (format  V01.20  with  15  text  lines )\n",
            Kind::cosmos},
        Cut{"CosmosWithoutCount", "Velocity data  (Format v01.20 with text lines)\n",
            Kind::unknown},
        Cut{"Smc", kSmcHead, Kind::smc},
        Cut{"SmcWithoutIntegerHeader", without_record(kSmcHead, 12), Kind::unknown},
        Cut{"Knet", kKnetHead, Kind::knet},
        Cut{"KnetWithoutSamplingFrequency", without_record(kKnetHead, 11), Kind::unknown},
        Cut{"Peer",
            lines({"PEER NGA STRONG MOTION DATABASE RECORD",
                   "KOBE 01/16/95 2046, NISHI-AKASHI, 090 (CUE)",
                   "ACCELERATION TIME HISTORY IN UNITS OF G"},
                  "\n"),
            Kind::peer},  // its line 3 says so, though line 4 is missing
        Cut{"Empty", "", Kind::unknown},
        Cut{"BinaryBytes", std::string("\x00\x01\xff\xfe\n\r\n\x1a", 8), Kind::unknown},
        Cut{"OneLongLine", std::string(200000, 'x'), Kind::unknown}));

// --- The list ---------------------------------------------------------------------------------

TEST(Kinds, NamesAndWhatIsRead) {
  // The unknown-kind text lists exactly the kinds whose rows below have read set to true.
  EXPECT_EQ(formats::unknown_kind_text(), "not a V2, V1, V3, PEER or COSMOS file");
  const struct {
    Kind kind;
    const char* name;
    bool read;
  } cases[] = {
      {Kind::v2, "V2", true},
      {Kind::v1, "V1", true},
      {Kind::v3, "V3", true},
      {Kind::peer, "PEER", true},
      {Kind::cosmos, "COSMOS", true},
      {Kind::smc, "USGS SMC", false},
      {Kind::knet, "K-NET/KiK-net", false},
      {Kind::geonet, "GeoNet V1A/V2A", false},
      {Kind::unknown, "unknown", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formats::kind_name(c.kind), c.name);
    // Each kind is checked for its display name and for whether formats::read reads it.
    EXPECT_EQ(formats::is_read(c.kind), c.read) << c.name;
  }
}

// The COSMOS entry reads through the list, and the directory run's fallback reaches it.
TEST(Kinds, ReadsCosmosThroughTheList) {
  // Starts from the default COSMOS record and turns it into a velocity channel through its data
  // line and end-of-data line.
  cosmos_test::Record velocity;
  velocity.data_line = "       5 velocity pts, approx  192 secs, units=cm/sec(04),Format=(1E15.6)";
  velocity.end = "End-of-data for ChanHNE velocity";
  const std::string file = velocity.text_with();
  // The velocity lines must not change the kind, or the reads below would test nothing.
  ASSERT_EQ(formats::kind_of(file), Kind::cosmos);
  // Asked for acceleration with Fallback::refuse, a velocity file is refused with a message naming
  // both quantities.
  const series::Reading refused =
      formats::read(Kind::cosmos, file, series::Quantity::accel, series::Fallback::refuse);
  ASSERT_TRUE(refused.refusal);
  EXPECT_EQ(refused.refusal->what, "holds velocity, not acceleration");
  // Fallback::only_quantity reads the one quantity the file holds instead of refusing.
  const series::Reading read =
      formats::read(Kind::cosmos, file, series::Quantity::accel, series::Fallback::only_quantity);
  // The message is streamed only when the assertion fails, that is, only when refusal is set.
  ASSERT_FALSE(read.refusal) << read.refusal->what;
  ASSERT_EQ(read.channels.size(), 1u);
  EXPECT_EQ(read.channels[0].quantity, series::Quantity::veloc);
  // The unit is the data line's "units=cm/sec(04)" without its parenthesised code.
  EXPECT_EQ(read.channels[0].unit, "cm/sec");
}

}  // namespace
