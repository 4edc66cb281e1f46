#!/usr/bin/gnuplot -c
# Draws the three acceleration traces of a table written by cdmg2csv into a PNG picture.
#
#   gnuplot -c tools/plot_table.gp TABLE [PICTURE] [UNIT]
#
# TABLE    the comma-separated table (time, then the components of KTZ-N00.txt, KTZ-N90.txt and
#          KTZ-UP.txt); nothing else is read.
# PICTURE  the PNG to write; by default TABLE with .csv replaced by .png.
# UNIT     the acceleration unit for the axis labels, e.g. cm/s/s; the table does not say it.
#
# The three panels share the time axis and one symmetric acceleration scale, so that the
# components can be compared at a glance. Fields written as asterisks (values too wide for the
# table) and "inf" fields are left out of the traces.

if (ARGC < 1) {
  print "usage: gnuplot -c plot_table.gp TABLE [PICTURE] [UNIT]"
  exit status 2
}
table = ARG1
if (ARGC >= 2) {
  picture = ARG2
} else {
  n = strlen(table)
  picture = (n > 4 && table[n-3:n] eq ".csv") ? table[1:n-4].".png" : table.".png"
}
unit = (ARGC >= 3) ? " (".ARG3.")" : ""

set datafile separator ","
# A field's value, or undefined (the point is skipped) when the field holds no finite number.
field(c) = (abs(column(c)) < 1e30) ? column(c) : 1/0

# One scale for all three panels: the largest magnitude found in any component.
peak = 0
do for [col = 2:4] {
  stats table using (field(col)) nooutput
  peak = (abs(STATS_min) > peak) ? abs(STATS_min) : peak
  peak = (abs(STATS_max) > peak) ? abs(STATS_max) : peak
}
if (peak == 0) { peak = 1 }
stats table using 1 nooutput
tmin = STATS_min
tmax = STATS_max

set terminal pngcairo size 1200,900 font "sans,12" noenhanced
set output picture

names = "KTZ-N00.txt KTZ-N90.txt KTZ-UP.txt"
colours = "#1f5fa8 #b8452a #2c8a3c"

set xrange [tmin:tmax]
set yrange [-1.1 * peak:1.1 * peak]
set grid xtics ytics lc rgb "#d0d0d0" lw 1 dt 1
set lmargin 12
set rmargin 4
set key top right box opaque samplen 2
set ylabel "acceleration".unit

set multiplot layout 3,1 title "Accelerations of ".table font "sans,14"
do for [i = 1:3] {
  set tmargin (i == 1) ? 2 : 0.5
  set bmargin (i == 3) ? 3.5 : 0.5
  if (i == 3) {
    set format x "%g"
    set xlabel "time (s)"
  } else {
    set format x ""
    unset xlabel
  }
  plot table using 1:(field(i + 1)) with lines lw 1 lc rgb word(colours, i) \
       title sprintf("column %d: %s", i + 1, word(names, i))
}
unset multiplot
set output
print "wrote ".picture
