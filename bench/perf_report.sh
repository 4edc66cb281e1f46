#!/usr/bin/env bash
# A whole conversion of the bundled recording beside the floor program (which only reads the
# inputs and writes outputs of the same sizes): instructions, wall time and peak memory, side by
# side, against the targets. Then the same for a named-file run on a real three-channel file
# (sample/CE89146.V2, 12000 points, 1.1 MB; V2_FILE=<path> chooses another). Builds a Release
# tree first.
#
#   bench/perf_report.sh [BUILD_DIR]      default BUILD_DIR: build-release in the repository
#
# Environment: PAIRS (alternating pairs of runs, default 41), CPU (the CPU they are pinned to,
# default the last one). Needs cmake, a C++ compiler and valgrind.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build-release}
mkdir -p "$build" && build=$(cd "$build" && pwd)  # the runs happen in another folder
pairs=${PAIRS:-41}
cpu=${CPU:-$(($(nproc) - 1))}

valgrind=$(command -v valgrind) || {
  echo "valgrind is needed to count instructions (apt-get install valgrind)" >&2
  exit 2
}

echo "building $build (Release)..."
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCDMG2CSV_TESTS=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target cdmg2csv cdmg2csv_floor cdmg2csv_pairs >/dev/null
program=$build/cdmg2csv
floor=$build/bench/cdmg2csv_floor

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$repo"/sample/KTZ-N00.txt "$repo"/sample/KTZ-N90.txt "$repo"/sample/KTZ-UP.txt "$work"/
printf 'table.csv\n' >"$work/answer"

# Instructions of a whole run, start to exit, as callgrind counts them. The environment is
# emptied: the C library's start reads every variable, some 600 instructions each.
instructions() {
  (cd "$work" && env -i "$valgrind" --tool=callgrind --callgrind-out-file="$work/$2.callgrind" \
    "$1" <answer >/dev/null 2>"$work/$2.valgrind")
  awk '/^summary:/ { print $2 }' "$work/$2.callgrind"
}
program_ir=$(instructions "$program" program)
floor_ir=$(instructions "$floor" floor)
table_bytes=$(wc -c <"$work/table.csv")

echo "timing $pairs alternating pairs on CPU $cpu..."
"$build/bench/cdmg2csv_pairs" "$pairs" "$cpu" "$work" "$work/answer" "$program" "$floor" \
  >"$work/pairs.txt"
# shellcheck disable=SC1090
eval "$(tr ' ' '\n' <"$work/pairs.txt")"

grouped() { sed -e ':a' -e 's/\B[0-9]\{3\}\>/,&/' -e 'ta' <<<"$1"; }
verdict() { if awk "BEGIN { exit !($1) }"; then echo "met"; else echo "NOT MET"; fi; }

echo
printf '%-34s %14s %14s   %s\n' "sample/ (3000 rows, ${table_bytes} bytes)" cdmg2csv floor target
printf '%-34s %14s %14s   %s\n' "instructions (callgrind)" \
  "$(grouped "$program_ir")" "$(grouped "$floor_ir")" \
  "<= 3,000,000: $(verdict "$program_ir <= 3000000")"
printf '%-34s %14s %14s   %s\n' "wall time, median of $pairs pairs" \
  "${program_ms} ms" "${floor_ms} ms" \
  "ratio ${ratio_median} (quartiles ${ratio_q1}-${ratio_q3}) <= 1.25: $(verdict "$ratio_median <= 1.25")"
printf '%-34s %14s %14s   %s\n' "peak resident memory" \
  "${program_rss_kb} KB" "${floor_rss_kb} KB" \
  "<= 4096 KB: $(verdict "$program_rss_kb <= 4096")"
printf '%-34s %14s %14s\n' "minor page faults" "$program_minor_faults" "$floor_minor_faults"

# The named-file form on a real file: the run writes its table to standard output, the floor
# reads the file and writes as many bytes.
v2_file=${V2_FILE:-$repo/sample/CE89146.V2}
if [[ ! -f $v2_file ]]; then
  echo
  echo "no real V2 file at $v2_file: the named-file form is not measured"
  exit 0
fi
cp "$v2_file" "$work/input.V2"
v2_bytes=$(wc -c <"$work/input.V2")
(cd "$work" && "$program" input.V2 >v2.csv)
v2_table_bytes=$(wc -c <"$work/v2.csv")
v2_instructions() {
  (cd "$work" && env -i "$valgrind" --tool=callgrind --callgrind-out-file="$work/$2.callgrind" \
    "$1" $3 >/dev/null 2>"$work/$2.valgrind")
  awk '/^summary:/ { print $2 }' "$work/$2.callgrind"
}
v2_program_ir=$(v2_instructions "$program" v2program "input.V2")
v2_floor_ir=$(v2_instructions "$floor" v2floor "$v2_table_bytes input.V2")
echo
echo "timing $pairs alternating pairs on CPU $cpu (named-file form)..."
"$build/bench/cdmg2csv_pairs" "$pairs" "$cpu" "$work" /dev/null "$program" "$floor" \
  "input.V2" "$v2_table_bytes input.V2" >"$work/v2pairs.txt"
# shellcheck disable=SC1090
eval "$(tr ' ' '\n' <"$work/v2pairs.txt")"
echo
printf '%-34s %14s %14s   %s\n' "$(basename "$v2_file") (${v2_bytes} bytes)" cdmg2csv floor target
printf '%-34s %14s %14s   %s\n' "instructions (callgrind)" \
  "$(grouped "$v2_program_ir")" "$(grouped "$v2_floor_ir")" \
  "<= 6,000,000: $(verdict "$v2_program_ir <= 6000000")"
printf '%-34s %14s %14s   %s\n' "wall time, median of $pairs pairs" \
  "${program_ms} ms" "${floor_ms} ms" "ratio ${ratio_median} (quartiles ${ratio_q1}-${ratio_q3})"
printf '%-34s %14s %14s\n' "peak resident memory" "${program_rss_kb} KB" "${floor_rss_kb} KB"
printf '%-34s %14s %14s\n' "table bytes" "$v2_table_bytes" "$v2_table_bytes"
