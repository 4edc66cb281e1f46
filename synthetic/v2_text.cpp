/*
 * Produces the text of a V2 file from a V2Spec, laid out to look like the older or the newer
 * variant. Each channel gets a block of 45 fixed-width header records, then three sections of
 * acceleration, velocity and displacement, each a descriptor line followed by eight values per
 * line, then an end-of-data record. Values come from a decaying sine plus noise from a seeded
 * generator, so the same spec always yields the same text. Header records are padded to 80
 * columns; value lines are not.
 */
#include "synthetic/v2_text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace synthetic {

namespace {

constexpr char kEol[] = "\r\n";

void add_record(std::string& out, const char* text) {
  std::size_t n = std::strlen(text);
  out.append(text, n);
  // Text longer than 80 characters is kept whole, not cut.
  if (n < 80) out.append(80 - n, ' ');
  out += kEol;
}

// A number in `width` columns with `decimals` decimals, the zero before the point dropped as
// the real files do ("-.708301").
void add_field(std::string& out, double v, int decimals, int width) {
  char text[32];
  // Formats in fixed point with exactly `decimals` decimals, e.g. 0.5 with 3 gives "0.500".
  int n = std::snprintf(text, sizeof text, "%.*f", decimals, v);
  const char* p = text;
  std::string s(p, static_cast<std::size_t>(n));
  // "0.500" becomes ".500", and the next line turns "-0.708301" into "-.708301".
  if (s.rfind("0.", 0) == 0) s.erase(0, 1);
  if (s.rfind("-0.", 0) == 0) s.erase(1, 1);
  // Right-aligns in `width` columns; a longer value is written whole, so it touches its neighbour.
  if (static_cast<int>(s.size()) < width)
    out.append(static_cast<std::size_t>(width) - s.size(), ' ');
  out += s;
}

// A small linear congruential series: the same numbers on every machine.
struct Series {
  std::uint64_t state;
  double next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The top 53 bits divided by 2^53 give a value in [0, 1); subtracting 0.5 centres it on zero.
    return static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
  }
};

}  // namespace

std::string v2_file(const V2Spec& spec) {
  std::string out;
  const int width = 10;
  // Decimals per section: acceleration, velocity and displacement, in that order.
  const int decimals[3] = {spec.newer ? 6 : 3, spec.newer ? 7 : 3, spec.newer ? 7 : 3};
  const double scale[3] = {spec.newer ? 60.0 : 400.0, spec.newer ? 9.0 : 40.0,
                           spec.newer ? 3.0 : 20.0};
  const char* names[3] = {"accel", "veloc", "displ"};
  const char* units_new[3] = {"cm/sec2", "cm/sec", "cm"};
  const char* units_old[3] = {"CM/SEC/SEC", "CM/SEC", "CM"};
  const char* layout[3] = {"(8f10.6)", "(8f10.7)", "(8f10.7)"};
  const char* interval = spec.newer ? ".005" : ".020";
  // A rough size: 82 bytes per line of 80 columns plus CR LF, eight values per line, with slack
  // for the headers.
  out.reserve(static_cast<std::size_t>(spec.channels) * 3 *
                  (static_cast<std::size_t>(spec.points) / 8 + 1) * 82 +
              8000);
  // Mixes the seed into the starting state so that nearby seeds start far apart.
  Series noise{spec.seed * 2654435761ull + 12345};
  char line[128];
  for (int c = 1; c <= spec.channels; ++c) {
    std::snprintf(line, sizeof line, "%s   SYNTHETIC-%05u       Chan %2d: %s",
                  spec.newer ? "Corrected accelerogram" : "CORRECTED ACCELEROGRAM", spec.seed, c,
                  c == 2 ? "Up" : (c == 1 ? "360 Deg" : "90 Deg"));
    add_record(out, line);
    add_record(out, "Synthetic record for tests and benchmarks: not a recording");
    for (int r = 3; r <= 7; ++r) {
      std::snprintf(line, sizeof line, "Header record %d of a synthetic file, seed %u", r,
                    spec.seed);
      add_record(out, line);
    }
    std::snprintf(line, sizeof line, "Chan %2d: %s     (Sta Chn: %d)   Location: Ground level", c,
                  c == 2 ? "Up" : (c == 1 ? "360 Deg" : "90 Deg"), c);
    add_record(out, line);
    for (int r = 9; r <= 45; ++r) {
      // The record number followed by r % 40 spaces, so the header records differ in length before
      // padding to 80.
      std::snprintf(line, sizeof line, "%d%*s", r, r % 40, "");
      add_record(out, line);
    }
    for (int q = 0; q < 3; ++q) {
      if (spec.newer) {
        std::snprintf(line, sizeof line,
                      "%6d points of %s data equally spaced at  %s sec, in %s. %s", spec.points,
                      names[q], interval, units_new[q], layout[q]);
      } else {
        std::snprintf(line, sizeof line,
                      "%5d POINTS OF %s DATA EQUALLY SPACED AT  %s SEC.  (UNITS: %s)", spec.points,
                      q == 0 ? "ACCEL" : (q == 1 ? "VELOC" : "DISPL"), interval, units_old[q]);
      }
      add_record(out, line);
      // Offsets each channel and section so their waves do not line up.
      double phase = 0.37 * c + q;
      for (int i = 0; i < spec.points; ++i) {
        double t = i / static_cast<double>(spec.points);
        // Decays as exp(-4t) over the record, multiplied by sin(3.14159 × min(1, 20t)), which
        // rises and falls over the first 5% of the points and stays at sin(3.14159) after that.
        double envelope = std::exp(-4.0 * t) * std::sin(3.14159 * std::min(1.0, 20.0 * t));
        double v = scale[q] * (envelope * std::sin(0.05 * i + phase) + 0.3 * noise.next());
        add_field(out, v, decimals[q], width);
        // Ends a line after every eighth value and after the last, so a short last line is still
        // terminated: 3000 points make 375 full lines.
        if (i % 8 == 7 || i + 1 == spec.points) out += kEol;
      }
    }
    std::snprintf(line, sizeof line, "/&  ----------  End of data for channel %2d  ----------", c);
    add_record(out, line);
  }
  return out;
}

}  // namespace synthetic
