#!/usr/bin/gnuplot -c
# Draws the traces of a table written by cdmg2csv into a PNG picture, one panel per channel.
#
#   gnuplot -c tools/plot_table.gp TABLE [PICTURE] [UNIT]
#
# TABLE    a table of either form: with a header row ("time (s),<channel> (<unit>),...", from
#          cdmg2csv FILE...), any number of channels, each panel titled from the header; or
#          without one (the fixed run: time, then the components of KTZ-N00.txt, KTZ-N90.txt
#          and KTZ-UP.txt). Nothing else is read.
# PICTURE  the PNG to write; by default TABLE with .csv replaced by .png.
# UNIT     the unit for the axis labels, e.g. cm/s/s; by default none (a header names its own).
#
# The panels share the time axis and one symmetric scale, so that the channels can be compared
# at a glance; the picture grows with the number of channels, so that each panel stays readable.
# Empty cells (past the end of a shorter channel), fields written as asterisks (values too wide
# for the fixed table) and "inf" fields are left out of the traces.

if (ARGC < 1) {
  print "usage: gnuplot -c plot_table.gp TABLE [PICTURE] [UNIT]"
  exit status 2
}
table = ARG1
if (ARGC >= 2 && strlen(ARG2) > 0) {
  picture = ARG2
} else {
  n = strlen(table)
  picture = (n > 4 && table[n-3:n] eq ".csv") ? table[1:n-4].".png" : table.".png"
}
unit = (ARGC >= 3) ? " (".ARG3.")" : ""

# The first line tells the form: a header row, or the first row of the fixed run.
first = system(sprintf("head -n 1 '%s'", table))
has_header = (strlen(first) >= 8 && first[1:8] eq "time (s)")

# The header's cells, split at commas outside double quotes ("" inside quotes is one quote).
array names[1000]
columns = 1
cell = ""
quoted = 0
i = 1
while (i <= strlen(first)) {
  c = first[i:i]
  if (quoted) {
    if (c eq "\"") {
      if (i < strlen(first) && first[i+1:i+1] eq "\"") {
        cell = cell."\""
        i = i + 1
      } else {
        quoted = 0
      }
    } else {
      cell = cell.c
    }
  } else {
    if (c eq "\"") {
      quoted = 1
    } else {
      if (c eq ",") {
        names[columns] = cell
        columns = columns + 1
        cell = ""
      } else {
        cell = cell.c
      }
    }
  }
  i = i + 1
}
names[columns] = cell
channels = columns - 1
if (channels < 1) {
  print "no channel in ".table
  exit status 1
}
if (!has_header) {
  fixed_names = "KTZ-N00.txt KTZ-N90.txt KTZ-UP.txt"
  do for [k = 1:channels] {
    names[k + 1] = sprintf("column %d: %s", k + 1, (k <= 3) ? word(fixed_names, k) : "")
  }
}
skip_rows = has_header ? 1 : 0

set datafile separator ","
set datafile missing ""
# A field's value, or undefined (the point is skipped) when the field holds no finite number.
field(c) = (valid(c) && abs(column(c)) < 1e30) ? column(c) : 1/0

# One scale for all panels: the largest magnitude found in any channel.
peak = 0
do for [col = 2:columns] {
  stats table skip skip_rows using (field(col)) nooutput
  if (STATS_records > 0) {
    peak = (abs(STATS_min) > peak) ? abs(STATS_min) : peak
    peak = (abs(STATS_max) > peak) ? abs(STATS_max) : peak
  }
}
if (peak == 0) { peak = 1 }
stats table skip skip_rows using 1 nooutput
tmin = STATS_min
tmax = STATS_max
if (tmax <= tmin) { tmax = tmin + 1 }

if (channels <= 3) {
  set terminal pngcairo size 1200,900 font "sans,12" noenhanced
} else {
  set terminal pngcairo size 1200,(channels * 170 + 110) font "sans,11" noenhanced
}
set output picture

colours = "#1f5fa8 #b8452a #2c8a3c #7a4fa0 #c07a12 #2a8a8a"

set xrange [tmin:tmax]
set yrange [-1.1 * peak:1.1 * peak]
set grid xtics ytics lc rgb "#d0d0d0" lw 1 dt 1
set lmargin 12
set rmargin 4
set key top right box opaque samplen 2
set ylabel (has_header ? (ARGC >= 3 ? ARG3 : "") : "acceleration".unit)

set multiplot layout channels,1 title (has_header ? table : "Accelerations of ".table) font "sans,14"
do for [k = 1:channels] {
  set tmargin (k == 1) ? 2 : 0.5
  set bmargin (k == channels) ? 3.5 : 0.5
  if (k == channels) {
    set format x "%g"
    set xlabel "time (s)"
  } else {
    set format x ""
    unset xlabel
  }
  plot table skip skip_rows using 1:(field(k + 1)) with lines lw 1 \
       lc rgb word(colours, (k - 1) % 6 + 1) title names[k + 1]
}
unset multiplot
set output
print "wrote ".picture
