// The facts of channel headers: the real files of every layout against values read from their
// headers by hand, and small headers that show each rule (start times, orientations, warnings,
// finding a block's first record).
#include "metadata/header.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/metadata/metadata_files.hpp"
#include "tests/v2/v2_file.hpp"
#include "v2/reader.hpp"

namespace {

using metadata::Header;
using metadata::Layout;
using metadata::Orientation;
using metadata_test::have;
using metadata_test::real_path;

// Checks metadata::read_header, which gathers a channel block's header facts, against values read
// by hand from real files of each Layout, then checks its rules on small headers. A header is
// found either from a series::Channel that v2::read_v2 returned, or from the file's bytes and the
// 1-based number of the block's first record, and both ways must agree. The string helpers flatten
// optional facts so that each compares in one expectation. NEED skips a test whose shared file is
// absent, and block_with builds a V2 block in which single records are set by number. The last
// tests cover record_offset and record_offset_before, the record counting that read_header rests
// on.
#define NEED(name) \
  if (!have(name)) GTEST_SKIP() << "no real file at " << real_path(name)

// Flattens an orientation to its kind word and text, such as "azimuth 360", or to "null" when
// absent. kinds is indexed by the enum's integer value, so its order must follow
// Orientation::Kind's.
std::string orientation_of(const Header& h) {
  if (!h.orientation) return "null";
  const char* kinds[] = {"azimuth ", "up ", "other "};
  return kinds[static_cast<int>(h.orientation->kind)] + h.orientation->text;
}

// Flattens the stated peak to "value at time unit", or to "null" when the header states none.
std::string peak_of(const Header& h) {
  if (!h.stated_peak) return "null";
  return h.stated_peak->value + " at " + h.stated_peak->time + " " + h.stated_peak->unit;
}

// Joins with single spaces and no trailing blank. An empty vector gives an empty string, which the
// tables use for no filter stated.
std::string list(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += (s.empty() ? "" : " ") + x;
  return s;
}

// --- the real files ---------------------------------------------------------------------------

TEST(RealV2, WillowCreekByHand) {
  NEED("v2/CE89146.V2");
  const std::string bytes = test_support::read_file(real_path("v2/CE89146.V2"));
  const v2::Reading r = v2::read_v2(bytes, series::Quantity::accel);
  ASSERT_FALSE(r.refusal) << r.refusal->what;
  ASSERT_EQ(r.channels.size(), 3u);
  // One expected orientation per channel, in the order read_v2 returns the blocks.
  const char* orientations[] = {"azimuth 360", "up Up", "azimuth 90"};
  // Records 18 of each block: "Peak acceleration =    77.280    cm/sec/sec  at   30.585   sec."
  const char* peaks[] = {"77.280 at 30.585 cm/sec/sec", "20.529 at 30.585 cm/sec/sec",
                         "-44.200 at 30.575 cm/sec/sec"};
  for (std::size_t c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    const series::Channel& ch = r.channels[c];
    // 12000 values at .005 s make a 60-second record; the interval is kept as written text.
    EXPECT_EQ(ch.values.size(), 12000u);
    EXPECT_EQ(ch.interval, ".005");
    // This form finds the header from the channel itself.
    const Header h = metadata::read_header(Layout::v2, ch);
    EXPECT_EQ(h.format, "V2");
    EXPECT_EQ(h.station_code, "89146");
    EXPECT_EQ(h.station_name, "Willow Creek");
    EXPECT_EQ(h.latitude, "40.941");
    EXPECT_EQ(h.longitude, "-123.633");
    EXPECT_EQ(h.start_time, "2012-02-13T21:06:45.0Z");
    // The text is kept only when no time could be parsed, so a parsed time leaves it empty.
    EXPECT_FALSE(h.start_time_text);
    EXPECT_EQ(orientation_of(h), orientations[c]);
    EXPECT_EQ(peak_of(h), peaks[c]);
    EXPECT_EQ(list(h.filter_low_hz), "0.30");
    EXPECT_EQ(list(h.filter_high_hz), "40.00");
    // front() is reached only when the expectation fails, that is, when warnings is not empty.
    EXPECT_TRUE(h.warnings.empty()) << h.warnings.front();
    // Found from the channel's first value or counted from the file's start: the same header.
    const Header counted =
        metadata::read_header(Layout::v2, bytes, ch.first_record, series::Quantity::accel);
    EXPECT_EQ(counted.start_time, h.start_time);
    EXPECT_EQ(orientation_of(counted), orientation_of(h));
  }
  // Asking for displacement picks the block's displacement peak, with its own unit, instead of the
  // acceleration peak.
  const Header displ =
      metadata::read_header(Layout::v2, bytes, r.channels[0].first_record, series::Quantity::displ);
  EXPECT_EQ(peak_of(displ), "0.165 at 30.765 cm");
}

struct V2Case {
  const char* file;
  std::size_t channel;  // from 0
  const char* code;
  const char* name;
  const char* latitude;
  const char* longitude;
  const char* orientation;
  const char* start;  // the ISO time, or "text: " and the text kept
  const char* peak;
  const char* low;
  const char* high;
};

// Names each case by file and channel in test output.
void PrintTo(const V2Case& c, std::ostream* os) {
  *os << c.file << " channel " << c.channel;
}

class RealV2Files : public testing::TestWithParam<V2Case> {};

TEST_P(RealV2Files, HeaderAsWritten) {
  const V2Case& c = GetParam();
  NEED(c.file);
  const std::string bytes = test_support::read_file(real_path(c.file));
  const v2::Reading r = v2::read_v2(bytes, series::Quantity::accel);
  ASSERT_FALSE(r.refusal) << r.refusal->what;
  // Guards the index below, so a file with fewer channels fails here instead of reading past the
  // vector.
  ASSERT_LT(c.channel, r.channels.size());
  const Header h = metadata::read_header(Layout::v2, r.channels[c.channel]);
  EXPECT_EQ(h.station_code, c.code);
  EXPECT_EQ(h.station_name, c.name);
  EXPECT_EQ(h.latitude, c.latitude);
  EXPECT_EQ(h.longitude, c.longitude);
  EXPECT_EQ(orientation_of(h), c.orientation);
  // Flattens the parsed time, the kept text or neither into one comparable string.
  const std::string start = h.start_time        ? *h.start_time
                            : h.start_time_text ? "text: " + *h.start_time_text
                                                : "null";
  EXPECT_EQ(start, c.start);
  EXPECT_EQ(peak_of(h), c.peak);
  EXPECT_EQ(list(h.filter_low_hz), c.low);
  EXPECT_EQ(list(h.filter_high_hz), c.high);
  EXPECT_TRUE(h.warnings.empty()) << h.warnings.front();
}

// Every expected value is text as the file writes it, so digits, case such as "CM/SEC/SEC", and
// two-value filter lists such as "0.050 0.100" are compared exactly.
INSTANTIATE_TEST_SUITE_P(
    ByHand, RealV2Files,
    testing::Values(V2Case{"v2/CE58667.V2", 0, "58667", "Concord - Clayton & Ellis", "37.973",
                           "-122.038", "other H1", "2014-08-24T10:20:33.0Z",
                           "27.114 at 32.570 cm/sec/sec", "0.07", "40.00"},
                    V2Case{"v2/CE58667.V2", 2, "58667", "Concord - Clayton & Ellis", "37.973",
                           "-122.038", "other H2", "2014-08-24T10:20:33.0Z",
                           "-26.411 at 30.720 cm/sec/sec", "0.07", "40.00"},
                    // Local time only, and the integer header's year is 0: the text is kept.
                    V2Case{"coalinga1983-36456/ce36456p_CE36456.V2", 0, "36456",
                           "PARKFIELD FAULT ZONE 14", "35.908", "-120.458", "azimuth 90",
                           "text: 05/02/83, 16:42:48.2 PDT", "-267.957 at 10.940 CM/SEC/SEC",
                           "0.050 0.100", "23.00 25.00"},
                    V2Case{"coalinga1983-36456/ce36456p_CE36456.V2", 2, "36456",
                           "PARKFIELD FAULT ZONE 14", "35.908", "-120.458", "azimuth 0",
                           "text: 05/02/83, 16:42:48.2 PDT", "-256.231 at 7.740 CM/SEC/SEC",
                           "0.050 0.100", "23.00 25.00"},
                    // No start time at all in the text, none in the integer header.
                    V2Case{"imperialvalley1979-01336/CHAN14.V2", 0, "1336",
                           "EL CENTRO - HWY 8/MELOLAND OVERPASS", "32.773", "-115.448", "up Up",
                           "null", "225.090 at 3.320 CM/SEC/SEC", "0.070 0.170", "23.00 25.00"}));

TEST(RealV2, DistributionZipMembers) {
  NEED("v2/petrolia_25apr1992_ce89324p.zip");
  const std::string zip = test_support::read_file(real_path("v2/petrolia_25apr1992_ce89324p.zip"));
  std::size_t v2_members = 0;
  // zip_members yields each member's name and bytes; only V2 members are read, and the V3 members
  // are passed over.
  for (const auto& [name, bytes] : metadata_test::zip_members(zip)) {
    if (name.size() < 3 || name.substr(name.size() - 3) != ".V2") continue;
    SCOPED_TRACE(name);
    ++v2_members;
    const v2::Reading r = v2::read_v2(bytes, series::Quantity::accel);
    ASSERT_FALSE(r.refusal) << r.refusal->what;
    // Each member holds a single channel.
    ASSERT_EQ(r.channels.size(), 1u);
    const Header h = metadata::read_header(Layout::v2, r.channels[0]);
    EXPECT_EQ(h.station_code, "89324");
    EXPECT_EQ(h.station_name, "RIO DELL - 101/PAINTER ST. OVERPASS");
    EXPECT_EQ(h.latitude, "40.503");
    EXPECT_EQ(h.longitude, "-124.100");
    // Record 4 gives the origin time in GMT, not the record's start: nothing is taken from it.
    EXPECT_FALSE(h.start_time);
    EXPECT_FALSE(h.start_time_text);
    ASSERT_TRUE(h.orientation);
    // Every member's channel line gives an azimuth or up, never the catch-all kind.
    EXPECT_NE(h.orientation->kind, Orientation::Kind::other) << h.orientation->text;
    EXPECT_TRUE(h.stated_peak);
  }
  // Counts the V2 members read, so an archive that lists fewer fails instead of passing with fewer
  // checks.
  EXPECT_EQ(v2_members, 20u);
}

TEST(RealV1, HeaderOfEachChannel) {
  NEED("v1/CE89146.V1");
  const std::string bytes = test_support::read_file(real_path("v1/CE89146.V1"));
  // Channel blocks start at records 1, 1680 and 3359 (13 text records before the integers).
  const std::pair<std::size_t, const char*> blocks[] = {
      {1, "azimuth 360"}, {1680, "up Up"}, {3359, "azimuth 90"}};
  for (const auto& [first, orientation] : blocks) {
    SCOPED_TRACE(first);
    // V1 headers are found from the bytes and each block's first record.
    const Header h = metadata::read_header(Layout::v1, bytes, first, series::Quantity::accel);
    EXPECT_EQ(h.format, "V1");
    EXPECT_EQ(h.station_code, "89146");
    EXPECT_EQ(h.station_name, "Willow Creek");
    EXPECT_EQ(h.latitude, "40.941");
    EXPECT_EQ(h.longitude, "-123.633");
    EXPECT_EQ(h.start_time, "2012-02-13T21:06:45.0Z");
    EXPECT_EQ(orientation_of(h), orientation);
    // V1 blocks state no filter, so the list stays empty.
    EXPECT_TRUE(h.filter_low_hz.empty());
  }
  // The first block's peak is stated in g.
  EXPECT_EQ(peak_of(metadata::read_header(Layout::v1, bytes, 1, series::Quantity::accel)),
            "0.079 at 30.590 g");
}

TEST(RealV1, OlderRawFile) {
  NEED("v1/NEWPORT.RAW");
  const std::string bytes = test_support::read_file(real_path("v1/NEWPORT.RAW"));
  const Header h = metadata::read_header(Layout::v1, bytes, 1, series::Quantity::accel);
  EXPECT_EQ(h.station_code, "13160");
  EXPECT_EQ(h.station_name, "NEWPORT BEACH - IRVINE AVE. FIRE STATION");
  EXPECT_EQ(h.latitude, "33.634");
  EXPECT_EQ(h.longitude, "-117.902");
  EXPECT_EQ(orientation_of(h), "azimuth 90");
  EXPECT_FALSE(h.start_time);
  // "MAX  =  -.055 G, AT  15.992 SEC." while the data are in G/10: the unit is kept to tell.
  EXPECT_EQ(peak_of(h), "-0.055 at 15.992 G");
}

TEST(RealV3, SpectraHeaders) {
  NEED("v3/MTWILSON.V3");
  NEED("v3/CE89146.V3");
  const std::string old = test_support::read_file(real_path("v3/MTWILSON.V3"));
  // The three blocks of the older file start 539 records apart.
  for (std::size_t first : {1u, 540u, 1079u}) {
    SCOPED_TRACE(first);
    const Header h = metadata::read_header(Layout::v3, old, first, series::Quantity::accel);
    EXPECT_EQ(h.format, "V3");
    EXPECT_EQ(h.station_code, "24399");
    EXPECT_EQ(h.station_name, "MT. WILSON - CALTECH SEISMIC STATION");
    EXPECT_EQ(h.latitude, "34.224");
    EXPECT_EQ(h.longitude, "-118.057");
    // "TRIGGER TIME: 10/01/87, 14:42:24.0 GMT"; the integer header holds no time.
    EXPECT_EQ(h.start_time, "1987-10-01T14:42:24.0Z");
    // Spectra headers add the dampings, as written, and the number of periods.
    EXPECT_EQ(list(h.dampings), "0.000 0.020 0.050 0.100 0.200");
    EXPECT_EQ(h.periods, 65u);
    EXPECT_EQ(list(h.filter_low_hz), "0.250 0.500");
    // Spectra blocks state no peak.
    EXPECT_FALSE(h.stated_peak);
    EXPECT_TRUE(h.warnings.empty()) << h.warnings.front();
  }
  const std::string newer = test_support::read_file(real_path("v3/CE89146.V3"));
  // Record 172 begins the newer file's up block, which has one damping and 78 periods.
  const Header h = metadata::read_header(Layout::v3, newer, 172, series::Quantity::accel);
  EXPECT_EQ(h.start_time, "2012-02-13T21:06:45.0Z");
  EXPECT_EQ(orientation_of(h), "up Up");
  EXPECT_EQ(list(h.dampings), "0.050");
  EXPECT_EQ(h.periods, 78u);
}

struct CosmosCase {
  const char* file;
  // The 1-based record at which the block's header begins.
  std::size_t first;
  const char* format;
  const char* code;
  const char* name;
  const char* latitude;
  const char* longitude;
  const char* orientation;
  const char* start;
  const char* peak;
  const char* low;
  const char* high;
};

// Names each case by file and first record.
void PrintTo(const CosmosCase& c, std::ostream* os) {
  *os << c.file << " record " << c.first;
}

class RealCosmos : public testing::TestWithParam<CosmosCase> {};

TEST_P(RealCosmos, TextLinesAsWritten) {
  const CosmosCase& c = GetParam();
  NEED(c.file);
  const std::string bytes = test_support::read_file(real_path(c.file));
  const Header h = metadata::read_header(Layout::cosmos, bytes, c.first, series::Quantity::accel);
  EXPECT_EQ(h.format, c.format);
  EXPECT_EQ(h.station_code, c.code);
  EXPECT_EQ(h.station_name, c.name);
  EXPECT_EQ(h.latitude, c.latitude);
  EXPECT_EQ(h.longitude, c.longitude);
  EXPECT_EQ(orientation_of(h), c.orientation);
  // value_or("null") lets an absent time compare as a string.
  EXPECT_EQ(h.start_time.value_or("null"), c.start);
  EXPECT_EQ(peak_of(h), c.peak);
  EXPECT_EQ(list(h.filter_low_hz), c.low);
  EXPECT_EQ(list(h.filter_high_hz), c.high);
  EXPECT_TRUE(h.warnings.empty()) << h.warnings.front();
}

// Empty low and high strings mean the block states no filter. The V1C file is read both at its
// first block and at the block starting at record 1722, whose channel is up.
INSTANTIATE_TEST_SUITE_P(
    ByHand, RealCosmos,
    testing::Values(CosmosCase{"cosmos/us1000hyfh_akbmrp_AKBMR--n.1000hyfh.BNZ.--.acc.V2c", 1,
                               "COSMOS V2c", "AK-BMR", "Bremner River, AK, USA", "60.9677",
                               "-144.6051", "other Other", "2018-11-30T17:29:39.137Z",
                               "-6.852 at 76.215 cm/sec2", "0.03", "20.0"},
                    // "Rcrd start time: 8/29/2018, 02:33:  .0 UTC": the seconds written " .0".
                    CosmosCase{"cosmos/CE23837.V1C", 1, "COSMOS V1c", "CE-23837",
                               "Pomona - Orange Grove & Fairplex", "34.063", "-117.785",
                               "azimuth 360", "2018-08-29T02:33:00.0Z", "-0.105 at 31.575 g", "",
                               ""},
                    CosmosCase{"cosmos/CE23837.V1C", 1722, "COSMOS V1c", "CE-23837",
                               "Pomona - Orange Grove & Fairplex", "34.063", "-117.785", "up Up",
                               "2018-08-29T02:33:00.0Z", "0.049 at 30.085 g", "", ""},
                    CosmosCase{"cosmos/NCMLI--n.00725272.HNE.--.V1c", 1, "COSMOS V1c", "NC-MLI",
                               "Lincoln Peak", "37.6368", "-119.0179", "azimuth 90",
                               "2020-05-15T11:03:16.340Z", "-24.295 at 53.830 cm/sec2", "", ""},
                    // Raw counts: the peak of line 10 ("Uncor max"), the only one stated.
                    CosmosCase{"cosmos/NP1795-n.305.v0c", 4105, "COSMOS V0c", "NP-1795",
                               "SF FS 25 Bayview", "37.7466", "-122.3868", "up Up",
                               "2019-05-05T06:47:39.932Z", "2378684 at 46.310 counts", "", ""}));

TEST(RealPeer, RecordLineAndQuantity) {
  const std::pair<const char*, const char*> files[] = {{"at2/RSN763_LOMAP_GIL067.AT2", "AT2"},
                                                       {"at2/IELC180.DT2", "DT2"}};
  for (const auto& [file, format] : files) {
    SCOPED_TRACE(file);
    // An absent file skips both files' checks and the ones after the loop.
    if (!have(file)) GTEST_SKIP() << "no real file at " << real_path(file);
    const std::string bytes = test_support::read_file(real_path(file));
    // PEER files are read as one block from record 1.
    const Header h = metadata::read_header(Layout::peer, bytes, 1, series::Quantity::accel);
    EXPECT_EQ(h.format, format);
    // PEER headers carry no station, place, orientation, time or peak.
    EXPECT_FALSE(h.station_code);
    EXPECT_FALSE(h.latitude);
    EXPECT_FALSE(h.orientation);
    EXPECT_FALSE(h.start_time);
    EXPECT_FALSE(h.stated_peak);
  }
  const Header gilroy = metadata::read_header(
      Layout::peer, test_support::read_file(real_path("at2/RSN763_LOMAP_GIL067.AT2")), 1,
      series::Quantity::accel);
  // The record fact is a single line of description, kept as written.
  EXPECT_EQ(gilroy.record, "Loma Prieta, 10/18/1989, Gilroy - Gavilan Coll., 67");
  const Header elcentro =
      metadata::read_header(Layout::peer, test_support::read_file(real_path("at2/IELC180.DT2")), 1,
                            series::Quantity::accel);
  // Only the DT2 file's filter corners are checked.
  EXPECT_EQ(list(elcentro.filter_low_hz), "0.2");
  EXPECT_EQ(list(elcentro.filter_high_hz), "15.0");
}

// --- the rules on small headers ---------------------------------------------------------------

TEST(StartTime, FormsOfTheFiles) {
  // Accepted forms are month/day with a two- or four-digit year, or year/month/day. One-digit
  // fields are accepted, seconds written " .0" are read as 00, and UTC or GMT may be in any case
  // with parenthesised text after. Second 60 is allowed for a leap second, and fractions keep
  // their written digits. Refused are a local zone or no zone, Feb 29 of a non-leap year, month
  // 13, hour 24, minute 60, second 61, no seconds, a three-digit year and letters glued to the
  // zone.
  const std::pair<const char*, const char*> cases[] = {
      {" 2/13/12, 21:06:45.0 UTC (GPS)", "2012-02-13T21:06:45.0Z"},
      {"10/01/87, 14:42:24.0 GMT", "1987-10-01T14:42:24.0Z"},
      {"2020/05/15 11:03:16.340 UTC", "2020-05-15T11:03:16.340Z"},
      {"8/29/2018, 02:33:  .0 UTC (Q=5)", "2018-08-29T02:33:00.0Z"},
      {"1/1/00, 0:0:5 UTC", "2000-01-01T00:00:05Z"},
      {"12/31/69, 23:59:59.9 UTC", "2069-12-31T23:59:59.9Z"},
      {"2/29/2012, 12:00:00 utc", "2012-02-29T12:00:00Z"},
      {"6/30/2015, 23:59:60.5 UTC", "2015-06-30T23:59:60.5Z"},  // a leap second
      // Local time, no zone, or no valid time: nothing.
      {"05/02/83, 16:42:48.2 PDT", ""},
      {"05/02/83, 16:42:48.2", ""},
      {"2/29/2011, 12:00:00 UTC", ""},
      {"13/01/2011, 12:00:00 UTC", ""},
      {"1/1/2011, 24:00:00 UTC", ""},
      {"1/1/2011, 12:60:00 UTC", ""},
      {"1/1/2011, 12:00:61 UTC", ""},
      {"1/1/2011, 12:00 UTC", ""},
      {"1/1/123, 12:00:00 UTC", ""},
      {"1/1/2011, 12:00:00 UTCX", ""},
      {"To be determined", ""},
  };
  for (const auto& [text, iso] : cases) {
    SCOPED_TRACE(text);
    // An empty string stands for no time parsed.
    EXPECT_EQ(metadata::read_start_time(text).value_or(""), iso);
  }
  // A two-digit year takes the century of the integer header's year when it ends the same.
  EXPECT_EQ(metadata::read_start_time("3/4/05, 1:02:03 UTC", 1905).value_or(""),
            "1905-03-04T01:02:03Z");
  // 2006 ends in 06, not 05, so the hint is not taken and the year falls in the 2000s, as 00 and
  // 69 do above without a hint.
  EXPECT_EQ(metadata::read_start_time("3/4/05, 1:02:03 UTC", 2006).value_or(""),
            "2005-03-04T01:02:03Z");
}

TEST(Orientation, AsTheChannelLineWritesIt) {
  // Azimuths 0 to 360 are read with or without a degree word, and leading zeros are dropped. A
  // number out of range, or one followed by other words, becomes other with its text kept. Up is
  // matched in any case when a blank or the end follows, so upper and Down are other; the text
  // starts at the first non-blank.
  const std::pair<const char*, const char*> cases[] = {
      {" 360 Deg", "azimuth 360"},
      {"  90 DEG", "azimuth 90"},
      {" 090 deg.", "azimuth 90"},
      {" 0 Degrees", "azimuth 0"},
      {" 270", "azimuth 270"},
      {" UP       (STA CHN: 14)     LOCATION: FREEFIELD", "up Up"},
      {"  Up", "up Up"},
      {"  H1", "other H1"},
      {"Other   (Rcrdr Chan  ?) Location:", "other Other"},
      {" 361 Deg", "other 361 Deg"},
      {" 90 Deg East", "other 90 Deg East"},
      {" Down", "other Down"},
      {" upper", "other upper"},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    Header h;
    h.orientation = metadata::read_orientation(text);
    EXPECT_EQ(orientation_of(h), want);
  }
  // Text with no word before the parenthesis gives no orientation at all, not an empty other.
  EXPECT_FALSE(metadata::read_orientation("   (STA CHN: 1)"));
}

// A V2 block whose header records are given (by number), the others blank.
std::string block_with(const std::vector<std::pair<int, std::string>>& records) {
  // A block of three values; only its header records are rewritten below.
  v2_test::Block b;
  b.values = {"1.000", "-2.500", ".250"};
  std::string t = v2_test::block_text(b);
  std::vector<std::string> lines;
  // Splits on line feeds, which block_text must put at the end of each line, the last included.
  for (std::size_t pos = 0; pos < t.size();) {
    std::size_t lf = t.find('\n', pos);
    lines.push_back(t.substr(pos, lf - pos));
    pos = lf + 1;
  }
  // Record 1 is cut to its opening words, so no station or channel facts come from it.
  lines[0] = "Corrected accelerogram";
  // Records 2 to 45 are blanked except record 8, the channel line that RecordsThatSayNothing still
  // reads as azimuth 360. The records after 45 stay as block_text wrote them.
  for (int r = 2; r <= 45; ++r) {
    if (r != 8) lines[static_cast<std::size_t>(r - 1)].clear();
  }
  // Given records replace lines by 1-based number after the blanking, so they take precedence.
  for (const auto& [r, text] : records) lines[static_cast<std::size_t>(r - 1)] = text;
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// Reads the built block's header from record 1 as acceleration.
Header header_of(const std::vector<std::pair<int, std::string>>& records) {
  const std::string bytes = block_with(records);
  return metadata::read_header(Layout::v2, bytes, 1, series::Quantity::accel);
}

TEST(StartTime, TextAndIntegerHeaderChecked) {
  const std::string text = "Start time:  2/13/12, 21:06:45.0 UTC (GPS)";
  // Both, agreeing: no warning.
  auto h = header_of({{5, text}, {27, "   21    6   45    0   44    2   13 2012"}});
  EXPECT_EQ(h.start_time, "2012-02-13T21:06:45.0Z");
  EXPECT_TRUE(h.warnings.empty());
  // Both, a second apart: the text's time, and a warning.
  h = header_of({{5, text}, {27, "   21    6   46    0   44    2   13 2012"}});
  EXPECT_EQ(h.start_time, "2012-02-13T21:06:45.0Z");
  ASSERT_EQ(h.warnings.size(), 1u);
  EXPECT_EQ(h.warnings[0],
            "start time 2012-02-13T21:06:45.0Z of the text disagrees with "
            "2012-02-13T21:06:46.0Z of the integer header");
  // Local text: the integer header's time, the text not needed.
  h = header_of({{5, "TRIGGER TIME: 05/02/83, 16:42:48.2 PDT"},
                 {27, "   23   42   48    2  122    5    2 1983"}});
  EXPECT_EQ(h.start_time, "1983-05-02T23:42:48.2Z");
  EXPECT_FALSE(h.start_time_text);
  // A day of year that is not the date's, and an impossible integer time.
  h = header_of({{27, "   23   42   48    2  123    5    2 1983"}});
  EXPECT_EQ(h.start_time, "1983-05-02T23:42:48.2Z");
  ASSERT_EQ(h.warnings.size(), 1u);
  EXPECT_EQ(h.warnings[0], "integer header day of year 123 is not that of 1983-05-02");
  // Hour 25 makes the integer time invalid. With only local text left, no time is parsed and the
  // text is kept without its label.
  h = header_of({{5, "TRIGGER TIME: 05/02/83, 16:42:48.2 PDT"},
                 {27, "   25   42   48    2  122    5    2 1983"}});
  EXPECT_FALSE(h.start_time);
  EXPECT_EQ(h.start_time_text, "05/02/83, 16:42:48.2 PDT");
  ASSERT_EQ(h.warnings.size(), 1u);
  EXPECT_EQ(h.warnings[0],
            "integer header start time is not a valid time: 25 42 48 2 122 5 2 1983");
  // A UTC text that is no valid time: kept as text, with a warning.
  h = header_of({{5, "Start time:  2/30/12, 21:06:45.0 UTC"}});
  EXPECT_FALSE(h.start_time);
  EXPECT_EQ(h.start_time_text, "2/30/12, 21:06:45.0 UTC");
  EXPECT_EQ(h.warnings.size(), 1u);
}

TEST(Coordinates, HemispheresAndTextKept) {
  // N and E keep the sign and S and W negate it, in either case, and ".5" is written "0.5". A
  // latitude past 90 or an absent hemisphere leaves only the coordinate text, and no coordinates
  // at all leave neither.
  const std::pair<const char*, const char*> cases[] = {
      {"Station No. 89146   40.941N, 123.633W      Etna", "40.941 -123.633"},
      {"STATION NO.  1336   32.773S, 115.448E", "-32.773 115.448"},
      {"Station No. 7   .5N,  0.25w", "0.5 -0.25"},
      // Out of range or no hemisphere: the text, not a number.
      {"Station No. 7   95.000N, 10.000E   x", "text 95.000N, 10.000E"},
      {"Station No. 7   40.941, 123.633   x", "text 40.941, 123.633"},
      {"Station Id. CLC", "none"},
  };
  for (const auto& [record, want] : cases) {
    SCOPED_TRACE(record);
    const Header h = header_of({{6, record}});
    // Flattens numbers, kept text or nothing into one comparable string.
    std::string got = h.latitude && h.longitude ? *h.latitude + " " + *h.longitude
                      : h.coordinates_text      ? "text " + *h.coordinates_text
                                                : "none";
    EXPECT_EQ(got, want);
    // The station code is found in every case, with or without coordinates.
    EXPECT_TRUE(h.station_code);
  }
}

TEST(Header, RecordsThatSayNothing) {
  // A block whose header records are all blank: every fact empty, no warning, nothing thrown.
  const Header h = header_of({});
  // The format comes from the layout even when the header gives no facts.
  EXPECT_EQ(h.format, "V2");
  EXPECT_FALSE(h.station_code || h.station_name || h.latitude || h.coordinates_text ||
               h.start_time || h.start_time_text || h.stated_peak);
  EXPECT_EQ(orientation_of(h), "azimuth 360");  // the block's channel line
  EXPECT_TRUE(h.filter_low_hz.empty());
  EXPECT_TRUE(h.warnings.empty());
  // Too few records: what is there is read.
  const Header cut =
      metadata::read_header(Layout::v3, "Response spectra\n", 1, series::Quantity::accel);
  EXPECT_FALSE(cut.station_code);
  // A first record past the end still yields a header, whose format is the bare layout name with
  // no version.
  const Header past = metadata::read_header(Layout::cosmos, "x\n", 5, series::Quantity::accel);
  EXPECT_EQ(past.format, "COSMOS");
}

TEST(Records, OffsetsCountedBothWays) {
  // Records begin at 0 ("ab" with CRLF), 4 (empty), 5 ("cde"), 9 ("f"), 11 (100 x's) and 112 ("g",
  // unterminated), since 11 + 100 + 1 = 112.
  const std::string text = "ab\r\n\ncde\nf\n" + std::string(100, 'x') + "\ng";
  const std::vector<std::size_t> starts = {0, 4, 5, 9, 11, 112};  // of records 1 to 6
  for (std::size_t r = 1; r <= starts.size(); ++r) {
    EXPECT_EQ(metadata::record_offset(text, r), starts[r - 1]) << r;
  }
  // One past the last record gives the text's size.
  EXPECT_EQ(metadata::record_offset(text, 7), text.size());
  // Back from any byte of record 6 (and from its end), `back` records.
  for (std::size_t at : {112u, 113u}) {
    for (std::size_t back = 0; back < starts.size(); ++back) {
      EXPECT_EQ(metadata::record_offset_before(text, at, back), starts[5 - back])
          << at << " " << back;
    }
    // Stepping back before record 1 gives npos.
    EXPECT_EQ(metadata::record_offset_before(text, at, 6), std::string::npos);
  }
  // From inside the long record 5, whose line end lies 16 or more bytes away.
  EXPECT_EQ(metadata::record_offset_before(text, 60, 0), 11u);
  EXPECT_EQ(metadata::record_offset_before(text, 60, 2), 5u);
  // Offset 111 is record 5's line feed and still counts as part of record 5.
  EXPECT_EQ(metadata::record_offset_before(text, 111, 0), 11u);  // its own line end
  // From offset 0 with no records to step back, the result is 0.
  EXPECT_EQ(metadata::record_offset_before(text, 0, 0), 0u);
}

TEST(Records, ChannelWhoseValuesDoNotFollowItsDescriptor) {
  // A reader may name as descriptor a record that the values do not follow: the header is then
  // found by counting from the start, and is still the block's.
  const std::string bytes = block_with({{6, "Station No. 111   1.5N, 2.5E"}}) +
                            block_with({{6, "Station No. 222   3.5N, 4.5E"}});
  v2::Reading r = v2::read_v2(bytes, series::Quantity::accel);
  ASSERT_FALSE(r.refusal) << r.refusal->what;
  ASSERT_EQ(r.channels.size(), 2u);
  series::Channel moved = r.channels[1];
  // Moving the descriptor three records back makes it name a record that the values do not follow.
  moved.descriptor_record -= 3;
  EXPECT_EQ(metadata::read_header(Layout::v2, moved).station_code, "222");
  // Unmoved channels of both blocks still give their own codes.
  EXPECT_EQ(metadata::read_header(Layout::v2, r.channels[1]).station_code, "222");
  EXPECT_EQ(metadata::read_header(Layout::v2, r.channels[0]).station_code, "111");
}

}  // namespace
