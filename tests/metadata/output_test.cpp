// Describing columns and writing them: the JSON of a small table byte for byte, numbers and
// text the JSON must keep exactly, the catalog's rows and quoting, the checksum, and whole real
// files through their reader, the table writer and the metadata, checked against each other.
#include "metadata/output.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "metadata/header.hpp"
#include "metadata/peak.hpp"
#include "metadata/text.hpp"
#include "series/table.hpp"
#include "tests/metadata/metadata_files.hpp"
#include "tests/v2/v2_file.hpp"
#include "v2/reader.hpp"

namespace {

using metadata::Column;
using metadata::Header;
using metadata::Layout;
using metadata::Table;
using metadata_test::have;
using metadata_test::real_path;

// A one-channel V2 file of three values whose header records 5 to 18 say what a header can say.
std::string small_v2(const std::string& peak_record) {
  v2_test::Block b;
  // The values put the peak at the second sample: -2.504 has the largest magnitude, so with the
  // interval .010 its time is 1 × 0.010, written "0.010" in the JSON and kept by every Describe
  // case.
  b.line = "Chan  3: 90 Deg";
  b.values = {"1.000", "-2.504", ".250"};
  b.interval = ".010";
  std::string t = v2_test::block_text(b);
  std::vector<std::string> lines;
  // The block's text is split at each LF so that lines[k] holds record k + 1 without its line end,
  // and single records can be replaced by index.
  for (std::size_t pos = 0; pos < t.size();) {
    std::size_t lf = t.find('\n', pos);
    lines.push_back(t.substr(pos, lf - pos));
    pos = lf + 1;
  }
  lines[0] = "Corrected accelerogram   1234";
  // Records 2 to 45 are emptied, except record 8, which keeps what block_text wrote. Only the
  // records set below then carry header content, so every field in the expected JSON comes from
  // them. The text must have at least 45 records.
  for (int r = 2; r <= 45; ++r) {
    if (r != 8) lines[static_cast<std::size_t>(r - 1)].clear();
  }
  // Record 5 carries the start time "2/13/12, 21:06:45.0 UTC", which the JSON writes as
  // "2012-02-13T21:06:45.0Z". Record 6 carries the coordinates, where 123.633W becomes the
  // longitude -123.633.
  lines[4] = "1234-X                               Start time:  2/13/12, 21:06:45.0 UTC (GPS)";
  lines[5] = "Station No. 1234   40.941N, 123.633W      Etna";
  // Record 7 is the station name; its embedded quotes must come back escaped in the JSON.
  lines[6] = "Willow Creek, \"North\"                     CGS";
  // Record 15 gives the bandpass corners, written as "0.30" and "40.00": each keeps its digits and
  // gains a leading zero.
  lines[14] = "Accelerogram bandpass filtered with 3 dB pts at   .30 and 40.00 cyc/sec";
  // Record 18 is the caller's peak record, the only part the Describe cases vary.
  lines[17] = peak_record;
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// The channel label comes back with its doubled blank collapsed and the unit appended, "Chan 3: 90
// Deg (cm/sec2)". The stated -2.50 at .010 agrees with the computed -2.504 at 0.010, so
// peak_disagrees is false. The third source field is left empty here, and the JSON's sha256 is
// null.
TEST(Json, SmallTableByteForByte) {
  const std::string bytes =
      small_v2("Peak acceleration =    -2.50     cm/sec/sec  at     .010   sec.");
  const v2::Reading r = v2::read_v2(bytes, series::Quantity::accel);
  // The streamed message dereferences the refusal only when the assertion fails, that is, only
  // when a refusal is present.
  ASSERT_FALSE(r.refusal) << r.refusal->what;
  Table t;
  t.columns.push_back(metadata::describe(r.channels[0],
                                         metadata::read_header(Layout::v2, r.channels[0]),
                                         {"in/REC.zip", "CHAN3.V2", std::nullopt}));
  // The comparison is exact: two-space indentation, key order, null versus absent keys and the
  // newline after the closing brace are all part of what to_json must produce.
  EXPECT_EQ(metadata::to_json(t), R"json({
  "columns": [
    {
      "column": 1,
      "source": "in/REC.zip",
      "member": "CHAN3.V2",
      "format": "V2",
      "channel": "Chan 3: 90 Deg (cm/sec2)",
      "quantity": "acceleration",
      "unit": "cm/sec2",
      "interval": "0.010",
      "count": 3,
      "station_code": "1234",
      "station_name": "Willow Creek, \"North\"",
      "latitude": 40.941,
      "longitude": -123.633,
      "orientation": 90,
      "start_time": "2012-02-13T21:06:45.0Z",
      "stated_peak": {
        "value": "-2.50",
        "time": "0.010",
        "unit": "cm/sec/sec"
      },
      "peak": {
        "value": "-2.504",
        "time": "0.010"
      },
      "peak_disagrees": false,
      "filter_low_hz": [
        "0.30"
      ],
      "filter_high_hz": [
        "40.00"
      ],
      "sha256": null,
      "warnings": []
    }
  ]
}
)json");
}

// Describes the first channel of a V2 acceleration reading with only a source path. On a refusal
// the test is already marked failed and an empty Column is returned, so the callers' ASSERT on the
// peak stops the case instead of indexing an empty channel list.
Column column_of(const std::string& bytes) {
  const v2::Reading r = v2::read_v2(bytes, series::Quantity::accel);
  EXPECT_FALSE(r.refusal);
  if (r.refusal) return {};
  return metadata::describe(r.channels[0], metadata::read_header(Layout::v2, r.channels[0]),
                            {"x.V2", std::nullopt, std::nullopt});
}

// Each expectation is built as text: peak_disagrees as true, false or null, plus " none" when no
// peak is stated and " magnitude" or " unit" per warning. -2.504 and -2.5 agree with the computed
// -2.504 at their own digits, while -2.51 does not. +2.50 matches in magnitude only, giving a
// warning rather than a disagreement. A g unit is not compared, and a velocity record is not read
// as a stated acceleration peak.
TEST(Describe, StatedPeakAgreesDisagreesOrIsNotCompared) {
  const std::pair<const char*, const char*> cases[] = {
      {"Peak acceleration =    -2.504    cm/sec/sec  at     .010   sec.", "false"},
      {"Peak acceleration =    -2.5      cm/sec/sec  at     .010   sec.", "false"},
      {"Peak acceleration =    -2.51     cm/sec/sec  at     .010   sec.", "true"},
      {"Peak acceleration =     2.50     cm/sec/sec  at     .010   sec.", "false magnitude"},
      {"Peak acceleration =    -2.50     g           at     .010   sec.", "null unit"},
      {"Peak velocity     =    -2.50     cm/sec      at     .010   sec.", "null none"},
  };
  for (const auto& [record, want] : cases) {
    SCOPED_TRACE(record);
    const Column c = column_of(small_v2(record));
    std::string got = c.peak_disagrees ? (*c.peak_disagrees ? "true" : "false") : "null";
    if (!c.header.stated_peak) got += " none";
    // One warning can add both words, and words are appended in the warnings' order, so the order
    // of warnings matters to the expected text.
    for (const std::string& w : c.header.warnings) {
      if (w.find("magnitude") != std::string::npos) got += " magnitude";
      if (w.find("not compared") != std::string::npos) got += " unit";
    }
    EXPECT_EQ(got, want);
    // The column's own peak never changes with what the header states.
    ASSERT_TRUE(c.peak);
    EXPECT_EQ(c.peak->value, "-2.504");
    EXPECT_EQ(c.peak->time, "0.010");
  }
}

// The spans index into `bytes`, so it must outlive the channel and every Column described from it.
TEST(Describe, TimeValuePairsAndSpectra) {
  // Pairs: the first and last time instead of an interval; the peak's time is the file's.
  const std::string bytes = ".000 .016 .005 -.020 .010 .016";
  series::Channel pairs;
  pairs.bytes = bytes;
  pairs.line = "CHAN  1:  90 DEG";
  pairs.unit = "G/10";
  pairs.form = series::Form::any;
  // Times are ".000", ".005" and ".010", at offsets 0, 10 and 21; the values ".016", "-.020" and
  // ".016" sit at 5, 15 and 26, and the one at 15 is five bytes long.
  for (std::uint32_t at : {0u, 10u, 21u}) pairs.times.emplace_back(at, 4);
  for (std::uint32_t at : {5u, 15u, 26u}) {
    pairs.values.emplace_back(at, at == 15 ? 5 : 4);
  }
  // A default Header gives no header facts. With times present and no interval set, the column
  // reports first_time and last_time instead of an interval.
  const Column c = metadata::describe(pairs, Header{}, {"NEWPORT.RAW", {}, {}});
  EXPECT_FALSE(c.interval);
  EXPECT_EQ(c.first_time, "0.000");
  EXPECT_EQ(c.last_time, "0.010");
  ASSERT_TRUE(c.peak);
  // The peak is the value of largest magnitude, -.020, written with a leading zero as "-0.020".
  // Its time is the paired time ".005", not a count of intervals.
  EXPECT_EQ(c.peak->value, "-0.020");
  EXPECT_EQ(c.peak->time, "0.005");
  // The JSON writes interval as null but leaves out dampings entirely, so a reader must tell an
  // absent key from a null one.
  const nlohmann::json j = nlohmann::json::parse(metadata::to_json(Table{{c}}))["columns"][0];
  EXPECT_TRUE(j["interval"].is_null());
  EXPECT_EQ(j["first_time"], "0.000");
  EXPECT_EQ(j["last_time"], "0.010");
  EXPECT_FALSE(j.contains("dampings"));
  // Spectra: the quantity is "spectra", no peak, the dampings and periods are given.
  Header h;
  // With this V3 header, the same value spans, no times and an empty interval give the quantity
  // "spectra" and no peak. The peak key is still written, as null.
  h.layout = Layout::v3;
  h.format = "V3";
  h.dampings = {"0.050"};
  h.periods = 78;
  series::Channel spectra = pairs;
  spectra.times.clear();
  spectra.interval = "";
  const Column s = metadata::describe(spectra, h, {"CE89146.V3", {}, {}});
  EXPECT_EQ(s.quantity, "spectra");
  EXPECT_FALSE(s.peak);
  const nlohmann::json k = nlohmann::json::parse(metadata::to_json(Table{{s}}))["columns"][0];
  EXPECT_EQ(k["dampings"], nlohmann::json::array({"0.050"}));
  EXPECT_EQ(k["periods"], 78);
  EXPECT_TRUE(k["peak"].is_null());
}

// Only the coordinate text is set; every other field keeps its default, which is enough for
// to_json.
Column with_coordinates(const char* latitude, const char* longitude) {
  Column c;
  c.header.latitude = latitude;
  c.header.longitude = longitude;
  return c;
}

TEST(Json, CoordinatesAreTheFileDigits) {
  // The library's own printing of 104.71631 adds digits (104.71630999999999); the file's digits
  // are written, as numbers that read back as the same doubles.
  const std::pair<const char*, const char*> exact[] = {{"40.941", "-123.633"},
                                                       {"-45.06128", "104.71631"},
                                                       {"0.5", "-0.25"},
                                                       {"34.0625", "-117.785000"},
                                                       {"60.9677", "-144.6051"}};
  // Each written number must read back as the same double std::stod gives for the file's text. It
  // must also appear in the text as those digits, ended by ",\n", so no extra digits can follow.
  for (const auto& [lat, lon] : exact) {
    SCOPED_TRACE(lat);
    const std::string text = metadata::to_json(Table{{with_coordinates(lat, lon)}});
    const nlohmann::json j = nlohmann::json::parse(text)["columns"][0];
    EXPECT_EQ(j["latitude"].get<double>(), std::stod(lat));
    EXPECT_EQ(j["longitude"].get<double>(), std::stod(lon));
    // Only trailing zeros are stripped before searching, so "-117.785000" is expected as
    // "-117.785" while "-123.633" stays whole.
    std::string lon_digits = lon;
    while (lon_digits.back() == '0') lon_digits.pop_back();
    EXPECT_NE(text.find("\"latitude\": " + std::string(lat) + ",\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"longitude\": " + lon_digits + ",\n"), std::string::npos) << text;
    EXPECT_FALSE(j.contains("coordinates_text"));
  }
  // More digits than a double holds: null, and the text.
  const nlohmann::json j = nlohmann::json::parse(metadata::to_json(
      Table{{with_coordinates("40.94100000000000000001", "-123.633")}}))["columns"][0];
  // One coordinate with too many digits makes both null, and coordinates_text then keeps the two
  // texts joined by ", ".
  EXPECT_TRUE(j["latitude"].is_null());
  EXPECT_TRUE(j["longitude"].is_null());
  EXPECT_EQ(j["coordinates_text"], "40.94100000000000000001, -123.633");
}

// A byte that is not valid UTF-8, such as the lone 0xE9, comes back as its two-byte UTF-8 form.
// The valid euro sequence is kept as it is, and the control byte, quotes, backslash and tab
// survive escaping so that parsing returns them.
TEST(Json, TextOfAnyBytesIsValid) {
  Column c;
  c.source.path = "caf\xe9/\xe2\x82\xac.V2";  // a Latin-1 byte, then a valid UTF-8 euro sign
  c.channel = "Chan 1:\x01 \"A\\B\"";
  c.header.station_name = "S\xe3o Paulo";
  c.header.warnings = {"tab\there"};
  const std::string text = metadata::to_json(Table{{c}});
  const nlohmann::json j = nlohmann::json::parse(text)["columns"][0];
  EXPECT_EQ(j["source"], "caf\xc3\xa9/\xe2\x82\xac.V2");
  EXPECT_EQ(j["channel"], "Chan 1:\x01 \"A\\B\"");
  EXPECT_EQ(j["station_name"], "S\xc3\xa3o Paulo");
  EXPECT_EQ(j["warnings"][0], "tab\there");
  // Every byte, alone and between letters: written as the library writes the same text.
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    for (const std::string& name :
         {std::string(1, static_cast<char>(b)), "a" + std::string(1, static_cast<char>(b)) + "z"}) {
      Column d;
      d.header.station_name = name;
      const std::string written = metadata::to_json(Table{{d}});
      const std::string utf8 = metadata::text::utf8(name);
      const std::string library = "\"station_name\": " + nlohmann::json(utf8).dump() + ",\n";
      EXPECT_NE(written.find(library), std::string::npos) << written;
      EXPECT_EQ(nlohmann::json::parse(written)["columns"][0]["station_name"], utf8);
    }
  }
}

// The header has 17 cells. The table name and the channel label are quoted because they contain
// commas, doubling any inner quotes. The source joins path and member with "/", and a Column with
// no start time or no peak leaves those cells empty.
TEST(Catalog, HeaderAndQuotedRows) {
  EXPECT_EQ(metadata::catalog_header(),
            "table,column,source,format,station_code,station_name,latitude,longitude,channel,"
            "orientation,start_time,quantity,unit,interval,count,peak_value,peak_time\n");
  Column a;
  a.source = {"in/REC.zip", "sub/CHAN1.V2", std::nullopt};
  a.header.format = "V2";
  a.header.station_code = "89324";
  a.header.station_name = "RIO DELL - 101/PAINTER ST. OVERPASS";
  a.header.latitude = "40.503";
  a.header.longitude = "-124.100";
  a.header.orientation = metadata::Orientation{metadata::Orientation::Kind::azimuth, "270"};
  a.channel = "CHAN 3: 270 DEG (STA CHN: 11) LOCATION: DECK, NEAR EAST ABUTMENT (CM/SEC/SEC)";
  a.quantity = "acceleration";
  a.unit = "CM/SEC/SEC";
  a.interval = "0.020";
  a.count = 3000;
  a.peak = metadata::Peak{0, "-443.338", "5.600"};
  // For this second row, each cell beginning with =, @, + or - is written with a leading
  // apostrophe and quoted. The run of two blanks in the station name becomes one. A count of 0 is
  // still written, and with no interval and no peak those cells stay empty.
  Column b;
  b.source = {"=cmd|x.V2", std::nullopt, std::nullopt};
  b.header.format = "AT2";
  b.header.station_name = "@home,  \"quoted\"";
  b.header.orientation = metadata::Orientation{metadata::Orientation::Kind::other, "-H1"};
  b.channel = "+A";
  b.quantity = "displacement";
  b.unit = "cm";
  b.first_time = "0.000";
  b.count = 0;
  EXPECT_EQ(metadata::catalog_rows(Table{{a, b}}, "REC/sub, x/CHAN1.csv"),
            "\"REC/sub, x/CHAN1.csv\",1,in/REC.zip/sub/CHAN1.V2,V2,89324,"
            "RIO DELL - 101/PAINTER ST. OVERPASS,40.503,-124.100,"
            "\"CHAN 3: 270 DEG (STA CHN: 11) LOCATION: DECK, NEAR EAST ABUTMENT (CM/SEC/SEC)\","
            "270,,acceleration,CM/SEC/SEC,0.020,3000,-443.338,5.600\n"
            "\"REC/sub, x/CHAN1.csv\",2,\"'=cmd|x.V2\",AT2,,\"'@home, \"\"quoted\"\"\",,,"
            "\"'+A\",\"'-H1\",,displacement,cm,,0,,\n");
}

// Four inputs with their SHA-256 digests in lowercase hex, from the empty input up to a million
// bytes. The 56-byte input leaves too little room in its block for the padding and length, so they
// need another block.
TEST(Checksum, KnownDigests) {
  const std::pair<std::string, const char*> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(metadata::sha256_hex(cases[i].first), cases[i].second) << i;
  }
  // Lengths around the padding's block boundary give distinct digests of 64 hex digits.
  std::vector<std::string> seen;
  // Lengths 50 to 69 cross the points at 56 and 64 bytes where padding changes the block count.
  // Only the digest length and distinctness are checked here, not the values.
  for (std::size_t n = 50; n < 70; ++n) {
    std::string d = metadata::sha256_hex(std::string(n, 'x'));
    EXPECT_EQ(d.size(), 64u);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), d), 0);
    seen.push_back(d);
  }
}

// The table's row `row` (from 0, after the header row), cut from the table's text.
std::vector<std::string> table_row(const std::string& table, std::size_t row) {
  // The first find skips the header row, and each further find skips one data row. Cells are cut
  // at every comma with no quote handling, which works for the numeric cells read here. A trailing
  // comma yields a final empty cell.
  std::size_t pos = table.find('\n') + 1;
  for (std::size_t r = 0; r < row; ++r) pos = table.find('\n', pos) + 1;
  std::string line = table.substr(pos, table.find('\n', pos) - pos);
  std::vector<std::string> cells;
  for (std::size_t at = 0;;) {
    std::size_t comma = line.find(',', at);
    cells.push_back(line.substr(at, comma - at));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return cells;
}

// A Column's peak index is the table row of the peak, counted from 0 after the header row. The
// writer puts time first and then one cell per channel in the order given, so column k's value is
// at row[k + 1]. GTEST_SKIP ends the whole test, so a missing file also skips the files after it.
TEST(RealFiles, MetadataMatchesTheTable) {
  // Through the reader and the table writer: the peak's row of the table holds the peak's time
  // and value, and the header row holds the column's name.
  const char* files[] = {"v2/CE89146.V2", "v2/CE58667.V2",
                         "coalinga1983-36456/ce36456p_CE36456.V2"};
  for (const char* file : files) {
    SCOPED_TRACE(file);
    if (!have(file)) GTEST_SKIP() << "no real file at " << real_path(file);
    const std::string bytes = test_support::read_file(real_path(file));
    const v2::Reading r = v2::read_v2(bytes, series::Quantity::accel);
    ASSERT_FALSE(r.refusal) << r.refusal->what;
    // The writer holds pointers into r.channels, so the reading must not change while the writer
    // is in use.
    std::vector<const series::Channel*> columns;
    Table t;
    for (const series::Channel& c : r.channels) {
      columns.push_back(&c);
      t.columns.push_back(
          metadata::describe(c, metadata::read_header(Layout::v2, c), {file, {}, {}}));
    }
    series::TableWriter writer(columns);
    std::string table;
    while (!writer.done()) writer.append(table, 1 << 16);
    const std::string header_row = table.substr(0, table.find('\n'));
    for (std::size_t k = 0; k < t.columns.size(); ++k) {
      const Column& c = t.columns[k];
      EXPECT_NE(header_row.find(c.channel), std::string::npos) << c.channel;
      ASSERT_TRUE(c.peak);
      const std::vector<std::string> row = table_row(table, c.peak->index);
      EXPECT_EQ(row[0], c.peak->time);
      EXPECT_EQ(row[k + 1], c.peak->value);
      EXPECT_EQ(c.peak_disagrees, false) << c.header.stated_peak->value;
    }
    const nlohmann::json j = nlohmann::json::parse(metadata::to_json(t));
    EXPECT_EQ(j["columns"].size(), r.channels.size());
  }
}

// cut_channel splits the values at blanks, independently of each format's own reader, while
// read_header reads the header from the raw bytes at the given record. The peak keeps the file's
// own digits, such as "-6.851512e+00". The AT2 time has four decimals, like its interval ".0050".
TEST(RealFiles, CosmosAndPeerColumns) {
  struct Case {
    const char* file;
    Layout layout;
    std::size_t header;  // first record of the header
    std::size_t first;   // first record of the values, one or more a record
    std::size_t records;
    const char* interval;  // as the format's reader gives it, in seconds
    const char* unit;
    const char* peak;  // value at time, from the values by hand
    const char* disagrees;
    const char* warning;  // part of the one warning, or ""
  };
  const Case cases[] = {
      // The stated "-6.852 cm/sec2 at 76.215 sec" of line 11.
      {"cosmos/us1000hyfh_akbmrp_AKBMR--n.1000hyfh.BNZ.--.acc.V2c", Layout::cosmos, 1, 54, 42000,
       "0.005", "cm/sec2", "-6.851512e+00 at 76.215", "false", ""},
      // "Uncor max = 985881 counts": the magnitude of the peak -985881.
      {"cosmos/NP1795-n.305.v0c", Layout::cosmos, 1, 52, 2000, "0.005", "counts",
       "-985881 at 45.290", "false", "magnitude of the peak -985881"},
      {"at2/RSN763_LOMAP_GIL067.AT2", Layout::peer, 1, 5, 1600, ".0050", "G",
       "-0.3585328E+00 at 3.3650", "null", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (!have(c.file)) GTEST_SKIP() << "no real file at " << real_path(c.file);
    const std::string bytes = test_support::read_file(real_path(c.file));
    const series::Channel ch =
        metadata_test::cut_channel(bytes, c.first, c.records, 0, c.interval, c.unit);
    // For the counts file, the stated maximum 985881 matches the peak -985881 only in magnitude.
    // That gives false plus exactly one warning, as in the Describe cases.
    const Column col = metadata::describe(
        ch, metadata::read_header(c.layout, bytes, c.header, series::Quantity::accel),
        {c.file, {}, {}});
    ASSERT_TRUE(col.peak);
    EXPECT_EQ(col.peak->value + " at " + col.peak->time, c.peak);
    EXPECT_EQ(col.peak_disagrees ? (*col.peak_disagrees ? "true" : "false") : "null",
              std::string(c.disagrees));
    // An empty warning text means no warnings are expected. front() in the message runs only when
    // the expectation fails, that is, when warnings are present.
    if (*c.warning == '\0') {
      EXPECT_TRUE(col.header.warnings.empty()) << col.header.warnings.front();
    } else {
      ASSERT_EQ(col.header.warnings.size(), 1u);
      EXPECT_NE(col.header.warnings[0].find(c.warning), std::string::npos)
          << col.header.warnings[0];
    }
  }
}

// The orientation cells "360", "Up" and "90" come from the channel labels, and the peaks keep the
// file's six decimals. No cell holds a comma or a leading =, @, + or -, so nothing is quoted.
TEST(RealFiles, WillowCreekCatalogRows) {
  if (!have("v2/CE89146.V2")) GTEST_SKIP() << "no real file at " << real_path("v2/CE89146.V2");
  const std::string bytes = test_support::read_file(real_path("v2/CE89146.V2"));
  const v2::Reading r = v2::read_v2(bytes, series::Quantity::accel);
  ASSERT_FALSE(r.refusal) << r.refusal->what;
  Table t;
  for (const series::Channel& c : r.channels) {
    t.columns.push_back(
        metadata::describe(c, metadata::read_header(Layout::v2, c), {"CE89146.V2", {}, {}}));
  }
  // Row by row from the file: header records 6-8 and 18, the descriptor, the peak's record.
  EXPECT_EQ(metadata::catalog_rows(t, "CE89146.csv"),
            "CE89146.csv,1,CE89146.V2,V2,89146,Willow Creek,40.941,-123.633,"
            "Chan 1: 360 Deg (cm/sec2),360,2012-02-13T21:06:45.0Z,acceleration,cm/sec2,0.005,"
            "12000,77.280340,30.585\n"
            "CE89146.csv,2,CE89146.V2,V2,89146,Willow Creek,40.941,-123.633,"
            "Chan 2: Up (cm/sec2),Up,2012-02-13T21:06:45.0Z,acceleration,cm/sec2,0.005,"
            "12000,20.529180,30.585\n"
            "CE89146.csv,3,CE89146.V2,V2,89146,Willow Creek,40.941,-123.633,"
            "Chan 3: 90 Deg (cm/sec2),90,2012-02-13T21:06:45.0Z,acceleration,cm/sec2,0.005,"
            "12000,-44.200050,30.575\n");
}

TEST(RealFiles, DistributionZipCatalog) {
  const char* file = "v2/petrolia_25apr1992_ce89324p.zip";
  if (!have(file)) GTEST_SKIP() << "no real file at " << real_path(file);
  const std::string zip = test_support::read_file(real_path(file));
  std::string catalog = metadata::catalog_header();
  std::vector<std::string> tables;
  // Only members whose name ends in exactly ".V2" are read. The table name swaps that suffix for
  // ".csv", and the source becomes the zip's path, "/" and the member name.
  for (const auto& [name, bytes] : metadata_test::zip_members(zip)) {
    if (name.substr(name.size() - 3) != ".V2") continue;
    const v2::Reading r = v2::read_v2(bytes, series::Quantity::accel);
    ASSERT_FALSE(r.refusal) << name << ": " << r.refusal->what;
    Table t;
    for (const series::Channel& c : r.channels) {
      t.columns.push_back(
          metadata::describe(c, metadata::read_header(Layout::v2, c), {file, name, {}}));
      EXPECT_EQ(t.columns.back().peak_disagrees, false) << name;
    }
    const std::string table = name.substr(0, name.size() - 3) + ".csv";
    tables.push_back(table);
    catalog += metadata::catalog_rows(t, table);
  }
  // One row per channel of the 20 members, in the archive's order, each of 17 cells.
  const std::vector<std::string_view> rows = metadata_test::records_of(catalog);
  // One header row and 20 channel rows. The first two table names show the archive's order, CHAN1
  // then CHAN10, not a numeric order.
  ASSERT_EQ(rows.size(), 21u);
  EXPECT_EQ(tables.front(), "CHAN1.csv");
  EXPECT_EQ(tables[1], "CHAN10.csv");
  for (std::size_t i = 1; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i]);
    // Row i belongs to the member of tables[i - 1] and is its column 1, so each member gives
    // exactly one channel.
    EXPECT_EQ(rows[i].substr(0, tables[i - 1].size() + 3), tables[i - 1] + ",1,");
    EXPECT_NE(rows[i].find(",V2,89324,RIO DELL - 101/PAINTER ST. OVERPASS,40.503,-124.100,"),
              std::string::npos);
    EXPECT_NE(rows[i].find(",acceleration,CM/SEC/SEC,0.020,3000,"), std::string::npos);
  }
  // The first member's full row, with an empty start_time cell, the peak -318.661 at 5.480 and the
  // member joined onto the zip's path.
  EXPECT_NE(catalog.find("CHAN1.csv,1," + std::string(file) +
                         "/CHAN1.V2,V2,89324,RIO DELL - 101/PAINTER ST. OVERPASS,40.503,-124.100,"
                         "CHAN 1: 270 DEG (STA CHN: 1) LOCATION: BASE OF CENTER BENT "
                         "(CM/SEC/SEC),270,,acceleration,CM/SEC/SEC,0.020,3000,-318.661,5.480\n"),
            std::string::npos)
      << catalog;
}

}  // namespace
