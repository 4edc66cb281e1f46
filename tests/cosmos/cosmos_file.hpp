// Small COSMOS records for the tests, cut from real files: the headers as the files have them,
// a few values, the parts open to change one by one.
#pragma once

#include <string>
#include <vector>

namespace cosmos_test {

/// One record by its parts, each a list of lines without line ends. The defaults are the record
/// of a real V1c file (NCMLI--n.00725272.HNE.--.V1c: LF, (5F15.6) real header, (1E15.6) values)
/// cut to five values.
struct Record {
  std::vector<std::string> text = {
      "Uncorrected acceleration  (Format v01.20 with 13 text lines)",
      "Record of     Tonopah, NV Earthquake of Fri May 15, 2020 11:03 UTC",
      "Hypocenter: 38.15880 -117.87650 H=  4km Ml=6.4",
      "Origin: 2020/05/15 11:03:27    UTC",
      "Statn No: 08-001538 Code:NC-MLI    NCSN  Lincoln Peak",
      "Coords: 37.6368 -119.0179  Site geology:",
      "Recorder: (see cmnt)      ( ? Chns of   3 at Sta) Sensor: Episensor        ",
      "Rcrd start time: 2020/05/15 11:03:16.340 UTC (Q=5) RcrdId: (see comment)",
      "Sta Chan   ?: 90 Deg (Rcrdr Chan  ?) Location:",
      "Raw record length = 192.000 sec, Uncor max =     93154, at  53.830 sec.",
      "Processed:2020-05-15 13:14:32 GMT, USGS, Max =  -24.295 cm/sec2 at   53.830 sec",
      "Record filtered below       Hz (periods over       secs), and above      Hz",
      "Values used when parameter or data value is unknown/unspecified:   -999, -999.00",
  };
  std::string integer_line = " 100 Integer-header values follow on  10 lines, Format= (10I8)";
  std::vector<std::string> integers = {
      "       1       1       4     120       1    -999    -999    1538    -999    -999",
      "       8       8    -999       2    -999       1    -999    -999       3    -999",
      "    -999    -999       3    -999    -999    -999    -999    -999    -999     701",
      "       3    -999    -999    -999       0       0    -999    -999    -999    2020",
      "     136       5      15      11       3       5       5    -999    -999    -999",
      "    -999      20    -999      90    -999    -999    -999    -999    -999    -999",
      "    -999    -999    -999    -999    -999    -999    -999    -999    -999    -999",
      "    -999    -999    -999    -999       1       0    -999    -999    -999    -999",
      "    -999    -999    -999    -999    -999    -999    -999    -999    -999    -999",
      "    -999    -999    -999    -999    -999    -999    -999    -999    -999    -999",
  };
  std::string real_line = " 100 Real-header values follow on  20 lines, Format= (5F15.6)";
  std::vector<std::string> reals = {
      "      37.636761    -119.017906    3075.000000    -999.000000    -999.000000",
      "    -999.000000    -999.000000    -999.000000    -999.000000      38.158800",
      "    -117.876500       4.100000    -999.000000    -999.000000       6.400000",
      "    -999.000000     115.758749     239.903516    -999.000000    -999.000000",
      "    -999.000000       1.589459      13.400000      30.000000     162.000000",
      "      40.000000    -999.000000    -999.000000    -999.000000      16.340210",
      "    -999.000000       0.000000    -999.000000       0.010000     192.000000",
      "      -4.737346    -999.000000    -999.000000    -999.000000     223.976073",
      "       0.697089       5.001400      10.002800       2.000000      40.000000",
      "    -999.000000       1.000000    -999.000000    -999.000000    -999.000000",
      "    -999.000000    -999.000000    -999.000000    -999.000000    -999.000000",
      "    -999.000000    -999.000000    -999.000000    -999.000000    -999.000000",
      "    -999.000000      10.000000     192.000000     -24.294852      53.830000",
      "      -0.000000    -999.000000    -999.000000    -999.000000    -999.000000",
      "    -999.000000    -999.000000    -999.000000    -999.000000    -999.000000",
      "    -999.000000    -999.000000    -999.000000    -999.000000    -999.000000",
      "    -999.000000    -999.000000    -999.000000    -999.000000    -999.000000",
      "    -999.000000    -999.000000    -999.000000    -999.000000    -999.000000",
      "    -999.000000    -999.000000    -999.000000    -999.000000    -999.000000",
      "    -999.000000    -999.000000    -999.000000    -999.000000    -999.000000",
  };
  std::string comment_line = "   4 Comment line(s) follow, each starting with a \"|\":";
  std::vector<std::string> comments = {
      "| Recorder: Reftek-130-01 ",
      "| RcrdId: NN.00725272.NC.MLI.HNE.--",
      "|<SCNL>MLI.HNE.NC.--    <AUTH> 2020/04/15 12:41:53.000",
      "|<PROCESS> AUTO",
  };
  std::string data_line =
      "       5 acceleration pts, approx  192 secs, units=cm/sec2(04),Format=(1E15.6)";
  std::vector<std::string> data = {
      "   6.376184e-03", "   4.817893e-03", "  -1.726927e-03", "   3.259603e-03", "   7.934474e-03",
  };
  std::string end = "End-of-data for ChanHNE acceleration";

  /// Record number (from 1, in a file of this record alone) of each part's first line.
  std::size_t integer_record() const { return text.size() + 1; }
  std::size_t real_record() const { return integer_record() + 1 + integers.size(); }
  std::size_t comment_record() const { return real_record() + 1 + reals.size(); }
  std::size_t data_record() const { return comment_record() + 1 + comments.size(); }
  std::size_t end_record() const { return data_record() + 1 + data.size(); }
  std::size_t lines() const { return end_record(); }

  /// The whole record, every line ended by `eol`.
  std::string text_with(const std::string& eol = "\n") const {
    std::string t;
    const auto add = [&](const std::string& line) { t += line + eol; };
    for (const std::string& l : text) add(l);
    add(integer_line);
    for (const std::string& l : integers) add(l);
    add(real_line);
    for (const std::string& l : reals) add(l);
    add(comment_line);
    for (const std::string& l : comments) add(l);
    add(data_line);
    for (const std::string& l : data) add(l);
    add(end);
    return t;
  }

  /// Replaces value `index` (from 1) of the real header, `per_line` fields of `width` columns.
  void set_real(std::size_t index, const std::string& value, std::size_t per_line = 5,
                std::size_t width = 15) {
    std::string& line = reals[(index - 1) / per_line];
    const std::size_t at = (index - 1) % per_line * width;
    line.replace(at, width, std::string(width - value.size(), ' ') + value);
  }
};

/// A record of a real three-channel V1c file (CE23837.V1C: CR LF, blanks after the lines,
/// (6F13.6) real header on 17 lines, values in (8f9.6) in g, no comma before "Format"), cut to
/// eleven values: one full line and three values.
inline Record ce23837_record() {
  Record r;
  r.text = {
      "Uncorrected acceleration  (Format v01.20 with 13 text lines) Src:  ce23837j     ",
      "Rcrd of Tue Aug 28, 2018 19:33:00.0 PDT                                         ",
      "Hypocenter: To be determined    H=   km       ML=     Mw=                       ",
      "Origin: To be determined                                                        ",
      "Statn No: 05- 23837 Code:CE-23837  CGS  Pomona - Orange Grove & Fairplex        ",
      "Coords: 34.063  -117.785   Site geology:                                        ",
      "Recorder: Etna   s/n 1193 ( 3 Chns of   3 at Sta) Sensor: FBA                   ",
      "Rcrd start time: 8/29/2018, 02:33:  .0 UTC (Q=5) RcrdId: 23837-L1193-18241.36   ",
      "Sta Chan  1: 360 deg (Rcrdr Chan  1)                                            ",
      "Raw record length =  67.000 sec, Uncor max =   -.105 g, at   31.575 sec.        ",
      "Processed:                         CGS . Max =    -.105 g       at   31.575 sec ",
      "Record not filtered.                                                            ",
      "Values used when parameter or data value is unknown/unspecified:   -999, -999.0 ",
  };
  r.integers = {
      "       1       1       2     120       1    -999    -999   23837    -999    -999",
      "       5       5       5       5    -999       1    -999    -999       4     360",
      "    -999       1       3    -999    -999    -999    -999    -999       1     109",
      "       3    1193       3       3      24      18    -999      36       1    2018",
      "     241       8      29       2      33       5       5    -999    -999       1",
      "       1       4    -999     360    -999    -999    -999    -999    -999    -999",
      "    -999    -999    -999    -999    -999    -999    -999    -999    -999    -999",
      "    -999    -999    -999    -999       0       0       1    -999    -999       1",
      "     670       0       0       0       0       0       0       0     222       2",
      "       0     202    -999    -999    -999    -999    -999    -999    -999    -999",
  };
  r.real_line = " 100 Real-header values follow on  17 lines, Format= (6F13.6)  ";
  r.reals = {
      "    34.062500  -117.785000   246.000000  -999.000000  -999.000000  -999.000000",
      "  -999.000000  -999.000000  -999.000000  -999.000000  -999.000000  -999.000000",
      "  -999.000000  -999.000000  -999.000000  -999.000000  -999.000000  -999.000000",
      "  -999.000000  -999.000000  -999.000000      .298023     2.500000    30.000000",
      "    30.000000  -999.000000  -999.000000  -999.000000  -999.000000      .000000",
      "  -999.000000    -8.000000  -999.000000      .005000    67.000000     1.193250",
      "  -999.000000  -999.000000  -999.000000    90.300000      .670000      .625000",
      "     2.500000     4.000000  -999.000000  -999.000000     1.000000  -999.000000",
      "  -999.000000  -999.000000  -999.000000  -999.000000  -999.000000  -999.000000",
      "  -999.000000  -999.000000  -999.000000  -999.000000  -999.000000  -999.000000",
      "  -999.000000     5.000000    67.000000     -.105433    31.575000  -999.000000",
      "  -999.000000  -999.000000  -999.000000  -999.000000  -999.000000  -999.000000",
      "  -999.000000  -999.000000  -999.000000  -999.000000  -999.000000  -999.000000",
      "  -999.000000  -999.000000  -999.000000      .005219  -999.000000  -999.000000",
      "  -999.000000  -999.000000  -999.000000      .000000  -999.000000  -999.000000",
      "      .004173  4920.000000  -999.000000  -999.000000  -999.000000  -999.000000",
      "  -999.000000  -999.000000  -999.000000  -999.000000",
  };
  r.comment_line =
      "   1 Comment line(s) follow, each starting with a \"|\":                          ";
  r.comments = {
      "|<SCNL>23837.HNN.CE.--   <AUTH>CE 2018/08/29 14:56:15 PDT                        "};
  r.data_line = "      11 acceleration pts, approx  67 secs, units=g.     (02)Format=(8f9.6)   ";
  r.data = {
      " -.000023 -.000009  .000009  .000014 -.000002 -.000003  .000008 -.000015        ",
      "  .000011  .000029 -.000007                                                     ",
  };
  r.end = "End-of-data for Chan  1 acceleration                                            ";
  return r;
}

/// A record of a real V0c file (NP1795-n.305.v0c: raw counts in (10I8), fields that touch,
/// "Format = " with blanks, "units=counts (50)"), cut to twenty values.
inline Record np1795_record() {
  Record r;
  r.text[0] = "Raw acceleration counts   (Format v01.20 with 13 text lines)";
  r.text[4] = "Statn No: 02-001795 Code:NP-1795   USGS  SF FS 25 Bayview";
  r.text[8] = "Sta Chan   ?: 90 Deg (Rcrdr Chan  ?) Location:Ground";
  r.text[12] = "Values used when parameter of data value is unknown/unspecified:  -999, -999.000";
  r.integer_line = " 100 Integer-header values follow on  10 lines, Format = (10I8)";
  r.real_line = " 100 Real-header values follow on  20 lines, Format =(5F15.6)";
  r.set_real(62, "5.000000");
  r.comment_line = "   4 Comment line(s) follow, each starting with a |";
  r.comments = {
      "| Recorder: Reftek-130-ANSS ",
      "| Sensor: RT-131A-02 (3.43 g max 1.20 v/g)",
      "| RcrdId: NC.73177305.NP.1795.HNE.--",
      "|<SCNL>1795.HNE.NP.--    <AUTH> 2019/04/05 07:12:44.000",
  };
  r.data_line = "      20 raw accel.   pts, approx  100 secs, units=counts (50),Format=(10I8)";
  r.data = {
      " -982416 -982420 -982417 -982417 -982417 -982415 -982415 -982411 -982416 -982417",
      "-2378638-2378638-2378636-2378639-2378644-2378643-2378644-2378645-2378646-2378646",
  };
  r.end = "End-of-data for 1795.HNE.NP.-- acceleration";
  return r;
}

}  // namespace cosmos_test
