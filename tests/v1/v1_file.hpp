// Small V1 files for the tests, from header records cut from two real files (a newer one with a
// descriptor, an older one of time-value pairs) and data records typed in by the caller.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace v1_test {

/// Records 1-27 of the first channel block of a newer V1 file (2012, 200 samples/s, g).
inline const std::vector<std::string> kNewerHeader = {
    "Uncorrected Accelerogram Data             Processed: 02/13/12, CGS  146be002    ",
    "Record of Mon Feb 13, 2012 13:06:45.0 PST             (Avol1 v9.2,12/11 CSMIP)  ",
    "CSMIP Preliminary Processing            (Origin:  To be determined)             ",
    "89146-L2500-12044.02                 Start time:  2/13/12, 21:06:45.0 UTC (GPS) ",
    "Station No. 89146   40.941N, 123.633W      Etna  s/n 2500  (3 Chns of  3 at Sta)",
    "Willow Creek                              CGS                                   ",
    "Chan  1: 360 Deg                                                                ",
    "Record of Mon Feb 13, 2012 13:06:45.0 PST    Mon Feb 13, 2012 13:06:45.0 PST    ",
    "Hypocenter:  To be determined.               ML:  To be determined.             ",
    "Instr Period =  .0109 sec,  Damping =  .670,  Sensitivity =  .63  v/g           ",
    "No. of Points =  13200  Record Length = 66.000 sec   at 200 Samples/sec         ",
    "Units of uncor data are sec and g .        Max  =   .079 g , at  30.590 sec.    ",
    "RMS calc for complete record =        .   Chn. metadata effective date: 08/10/05",
    "    1  100    1    3    3  200    1    3    1   24   12 2500    089146    1    0",
    "   21    6   45    0   44    2   13 2012   10    3  36013200   41   12   76  360",
    "13200    1   50    3 2500    1    2  660    2    0    0    0    0    0    0    0",
    "    0    0    3    0    0    0  303    0   18    4    0    0    1    1    0    0",
    "    3    0   50    0    0    3    5    0    0    0    0    0    1    3    1    0",
    "    0    0    0    0   32   99    0    1    0    0    0    1    0    0    0  222",
    "    0    0    0    0",
    "  .0108814  .6700000 66.000000  .0037019      .000 629.00000  .0791795 30.590000",
    " 91.900000  .2980232  .4738048      .000 5.0000000-999.00000 4.0000000      .000",
    " 2.5000000 6.4948090 2.5000000-999.00000 25.000000 30.000000-999.00000 -.0003551",
    "  .0025523  .0029074 2.0000000 15.000000 40.940600-123.63270  .0122921  .2024741",
    " 16.471850 -.0067459  .0125607 180.00000 25.700000 35.000000 13.400000 65.660000",
    " 1.0000000 1.3481140      .000-999.00000-999.00000-999.00000-999.00000      .000",
    " 7.9000000 9.2000000",
};

/// Records 1-27 of the first channel block of an older V1 file (1992, digitised, pairs in g/10).
inline const std::vector<std::string> kOlderHeader = {
    "UNCORRECTED ACCELEROGRAM DATA              PROCESSED: 07/16/98, CDMG 13160      ",
    "BIG BEAR EARTHQUAKE                                                             ",
    "JUNE 28, 1992 08:05 PDT                 (ORIGIN(USGS): 06/28/92, 15:05:30.5 UTC)",
    "13160-S1690-92184.03                                                            ",
    "STATION NO. 13160   33.634N, 117.902W     SMA-1  S/N 1690                       ",
    "NEWPORT BEACH - IRVINE AVE. FIRE STATION                                        ",
    "CHAN  1:  90 DEG                                                                ",
    "BIG BEAR EARTHQUAKE     JUNE 28, 1992 08:05 PDT                                 ",
    "HYPOCENTER(CIT/USGS): 34.201N,116.826W, H=7KM.     MS=6.6(NEIC), MW=6.4(CIT)    ",
    "INSTR PERIOD =  .0388 SEC,  DAMPING =  .561,  SENSITIVITY = 1.77 CM/G.          ",
    "NO. OF POINTS =  12080  RECORD LENGTH = 59.998 SEC                              ",
    "UNITS OF UNCOR ACCEL ARE SEC AND G/10.     MAX  =  -.055 G, AT  15.992 SEC.     ",
    "RMS ACCEL OF COMPLETE RECORD =  .006 G.                                         ",
    "    1    1    1    3    3    0    1    1    1 2048    0    0    0    0    0    0",
    "    0    0    0    0    0    0    0    0    0    0   9012080   19   40   47    0",
    "    0    0    0    0    0    0    0    0    0    0    0    0    0    0    0    0",
    "    0    0    0    0    0    0    0    0    0    0    0    0    0    0    0    0",
    "    0    0    0    0    0    0    0    0    0    0    0    0    0    0    0    0",
    "    0    0    0    0    0    0    0    0    0    0    0    0    0    0    0    0",
    "    0    0    0    0",
    "      .039      .561    59.998      .006     1.000     1.770     -.055    15.992",
    "    25.800    50.000     2.825    50.000     4.967      .097     3.170     5.177",
    "      .000      .000      .000      .000      .000      .000      .000      .000",
    "      .000      .000      .000      .000      .000      .000      .000      .000",
    "      .000      .000      .000      .000      .000      .000      .000      .000",
    "      .000      .000      .000      .000      .000      .000      .000      .000",
    "      .000      .000",
};

/// The first data records of the newer file's first channel: 24 values.
inline const std::vector<std::string> kNewerData = {
    "  .000010  .000010 -.000007 -.000002  .000009  .000007 -.000002 -.000002",
    " -.000007 -.000008 -.000002 -.000010  .000007  .000014  .000002  .000001",
    "  .000000  .000007 -.000003 -.000001  .000015  .000004 -.000007 -.000011",
};

/// The first data records of the older file's first channel: 15 pairs.
inline const std::vector<std::string> kOlderData = {
    "   .000   .016   .005   .016   .010   .016   .015   .016   .020   .016",
    "   .025   .016   .030   .016   .035   .016   .040   .016   .045   .016",
    "   .050   .016   .054   .016   .060   .016   .064   .016   .069   .016",
};

/// `text` right-aligned in `width` columns.
inline std::string right(const std::string& text, std::size_t width) {
  return std::string(text.size() < width ? width - text.size() : 0, ' ') + text;
}

/// A header with its channel line (record 7) and its count of points (record 11) replaced.
inline std::vector<std::string> header(std::vector<std::string> h, const std::string& line,
                                       std::uint64_t points) {
  h[6] = line + std::string(line.size() < 80 ? 80 - line.size() : 0, ' ');
  const std::size_t at = h[10].find('=') + 1;
  h[10] = h[10].substr(0, at) + right(std::to_string(points), 7) + h[10].substr(at + 7);
  return h;
}

/// A newer block: the header, the descriptor of `points` values at `rate` in `layout`, the data
/// records and the end-of-channel record.
inline std::vector<std::string> newer_block(const std::vector<std::string>& data,
                                            std::uint64_t points,
                                            const std::string& line = "Chan  1: 360 Deg",
                                            const std::string& rate = "200",
                                            const std::string& layout = "8f9.6") {
  std::vector<std::string> b = header(kNewerHeader, line, points);
  b.push_back(right(std::to_string(points), 6) + " Accelerogram points at " + rate +
              " pts/sec in units of g .      Format: (" + layout + ")  ");
  b.insert(b.end(), data.begin(), data.end());
  b.push_back("/&  ----------  End of Data for Channel  1  ----------");
  return b;
}

/// An older block: the header, the pair records and the end-of-channel record.
inline std::vector<std::string> older_block(const std::vector<std::string>& data,
                                            std::uint64_t points,
                                            const std::string& line = "CHAN  1:  90 DEG") {
  std::vector<std::string> b = header(kOlderHeader, line, points);
  b.insert(b.end(), data.begin(), data.end());
  b.push_back("/&  ----------  END OF DATA FOR CHANNEL  1  ----------");
  return b;
}

/// The records joined, each ended by `eol`.
inline std::string text(const std::vector<std::string>& records, const std::string& eol = "\r\n") {
  std::string t;
  for (const std::string& r : records) t += r + eol;
  return t;
}

}  // namespace v1_test
