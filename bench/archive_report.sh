#!/usr/bin/env bash
# Converting a whole archive: throughput of `cdmg2csv -d` with one job and with more, beside the
# floor of copying the same files, zip input beside the zip library's decompression plus the
# conversion, and peak memory, in one run. Builds a Release tree and generates the synthetic
# archive there first (kept for later runs). Files come from the page cache: they are read once
# before timing. Each figure is the best of RUNS runs.
#
#   bench/archive_report.sh [BUILD_DIR]      default BUILD_DIR: build-release in the repository
#
# Environment: FILES (V2 files in the archive, default 300), RUNS (default 3), PROGRAM (the program
# measured, default the one built), COMPARE_ONLY (set: only the side-by-side sets at the end).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$repo/build-release}")
files=${FILES:-300}
runs=${RUNS:-3}
cpus=$(nproc)

echo "building $build (Release)..."
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCDMG2CSV_TESTS=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-$cpus}" --target cdmg2csv cdmg2csv_make_archive cdmg2csv_measure \
  cdmg2csv_unzip_only cdmg2csv_io_floor >/dev/null
program=${PROGRAM:-$build/cdmg2csv}

data=$build/archive-bench
if [[ ! -f $data/complete-$files ]]; then
  echo "generating the synthetic archive in $data..."
  rm -rf "$data"
  "$build/bench/cdmg2csv_make_archive" "$data" "$files"
  touch "$data/complete-$files"
fi
v2=("$data"/v2/*.V2)
zips=("$data"/zip/*.zip)
# The newer files share one interval: together they make one table without -d.
newer=()
for f in "${v2[@]}"; do
  if grep -q 'points of accel data' "$f"; then newer+=("$f"); fi
done
bytes=$(cat "${v2[@]}" | wc -c)
newer_bytes=$(cat "${newer[@]}" | wc -c)
zip_bytes=$(cat "${zips[@]}" | wc -c)
largest=$(wc -c "${v2[@]}" | sort -n | tail -n 2 | head -n 1 | awk '{ print $1 }')
out=$data/out
rm -rf "$out"
mkdir -p "$out"

# best TARGET COMMAND...: the best time and largest peak memory of RUNS runs of COMMAND, each
# writing into a TARGET that does not exist yet, with nothing of earlier runs left to write back.
best() {
  local target=$1 t s=1e300 kb=0 r
  shift
  for ((i = 0; i < runs; i++)); do
    rm -rf "$target"
    sync
    r=$("$build/bench/cdmg2csv_measure" 1 "$@")
    t=$(field seconds "$r")
    s=$(awk -v a="$s" -v b="$t" 'BEGIN { print (b < a ? b : a) }')
    kb=$(awk -v a="$kb" -v b="$(field maxrss_kb "$r")" 'BEGIN { print (b > a ? b : a) }')
  done
  echo "seconds=$s maxrss_kb=$kb"
}
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" <<<"$2"; }
rate() { awk -v b="$1" -v s="$2" 'BEGIN { printf "%.0f", b / 1e6 / s }'; }
line() { printf '%-46s %9s s %8s MB/s %9s KB\n' "$1" "$(field seconds "$2")" \
  "$(rate "$3" "$(field seconds "$2")")" "$(field maxrss_kb "$2")"; }

echo "reading the inputs into the page cache..."
cat "${v2[@]}" "${zips[@]}" >/dev/null

if [[ -z ${COMPARE_ONLY:-} ]]; then
echo "timing (best of $runs)..."
copy=$(best "$out/copy.V2" sh -c 'cat "$@" >"$0"' "$out/copy.V2" "${v2[@]}")
one=$(best "$out/j1" "$program" -d "$out/j1" -j1 "${v2[@]}")
declare -A jobs
for n in 2 4 "$cpus"; do
  jobs[$n]=$(best "$out/j$n" "$program" -d "$out/j$n" -j"$n" "${v2[@]}")
done
diff -r "$out/j1" "$out/j$cpus" >/dev/null || {
  echo "the tables of -j$cpus differ from those of -j1" >&2
  exit 1
}
unzip_only=$(best "$out/none" "$build/bench/cdmg2csv_unzip_only" "${zips[@]}")
zip_one=$(best "$out/z1" "$program" -d "$out/z1" -j1 "${zips[@]}")
zip_all=$(best "$out/zall" "$program" -d "$out/zall" -j"$cpus" "${zips[@]}")
table=$(best "$out/one-table.csv" "$program" -o "$out/one-table.csv" "${newer[@]}")

echo
echo "synthetic archive: $files V2 files, $bytes bytes of V2 text (largest file $largest bytes);"
echo "${#zips[@]} zip archives of $zip_bytes bytes; $cpus CPUs"
echo
printf '%-46s %11s %13s %12s\n' "" "best time" "V2 text" "peak memory"
line "copy: cat of the V2 files into one file" "$copy" "$bytes"
line "cdmg2csv -d, 1 job" "$one" "$bytes"
for n in 2 4 "$cpus"; do line "cdmg2csv -d, $n jobs" "${jobs[$n]}" "$bytes"; done
line "zip library's decompression alone, 1 job" "$unzip_only" "$bytes"
line "cdmg2csv -d of the zips, 1 job" "$zip_one" "$bytes"
line "cdmg2csv -d of the zips, $cpus jobs" "$zip_all" "$bytes"
line "cdmg2csv -o, one table of the ${#newer[@]} newer files" "$table" "$newer_bytes"

s1=$(field seconds "$one")
echo
echo "targets:"
awk -v b="$bytes" -v s="$s1" -v c="$(field seconds "$copy")" 'BEGIN {
  r = b / 1e6 / s
  printf "  1 job >= 1000 MB/s: %.0f MB/s, %.2f of the copy floor: %s\n", r, c / s,
    (r >= 1000 ? "met" : "NOT MET") }'
for n in 2 4 "$cpus"; do
  awk -v n="$n" -v s1="$s1" -v sn="$(field seconds "${jobs[$n]}")" 'BEGIN {
    x = s1 / sn; t = (n < 4 ? n : 4) * 0.6
    printf "  %d jobs: %.2fx the 1-job rate (target >= %.1fx): %s\n", n, x, t,
    (x >= t ? "met" : "NOT MET") }'
done
awk -v u="$(field seconds "$unzip_only")" -v s1="$s1" -v z="$(field seconds "$zip_one")" 'BEGIN {
  printf "  zip, 1 job: %.3f s against decompression + conversion %.3f + %.3f = %.3f s: %s\n",
  z, u, s1, u + s1, (z <= (u + s1) * 1.02 ? "met" : "NOT MET") }'
awk -v l="$largest" -v n="$newer_bytes" -v c="$cpus" -v one="$(field maxrss_kb "$one")" \
  -v all="$(field maxrss_kb "${jobs[$cpus]}")" -v t="$(field maxrss_kb "$table")" 'BEGIN {
  printf "  peak memory with -d: %d KB with 1 job, %d KB with %d, %.1f x the largest V2 file\n",
    one, all, c, (c > 1 ? (all - one) / (c - 1) : one) * 1024 / l
  printf "    (%d bytes) per job added\n", l
  printf "  peak memory without -d: %d KB, %.2f x the V2 text of the table (%d bytes)\n", t,
    t * 1024 / n, n }'
fi

# Side by side on two sets, the runs interleaved (each round runs every command once, so that a
# change in the machine's speed touches them alike): the I/O floor (bench/io_floor.cpp: reads each
# input, writes a table of the same size the same way), -d with 1, 2, 4 and all jobs, and the
# one-table form (-o) with one job and with all, over the files of the array `one_table` (a table
# needs one interval). Each figure is the best of RUNS rounds; user and system are the CPU seconds
# of that fastest run, which tell what the conversion adds to the floor's system time.
compare_set() {
  local label=$1 dir=$2
  shift 2
  local inputs=("$@") size one_size tables=$out/$label-tables list=$out/$label-list
  size=$(cat "${inputs[@]}" | wc -c)
  one_size=$(cat "${one_table[@]}" | wc -c)
  rm -rf "$tables"
  "$program" -d "$tables" -j1 "${inputs[@]}" 2>/dev/null
  : >"$list"
  for f in "${inputs[@]}"; do
    local table
    table=$(basename "${f%.*}").csv
    echo "$(wc -c <"$tables/$table") $table $f" >>"$list"
  done
  local -A best
  local names=(floor j1 j2 j4 "j$cpus" o1 "o$cpus") name r t
  for ((i = 0; i < runs; i++)); do
    for name in "${names[@]}"; do
      rm -rf "$out/$label-$name"
      sync
      case $name in
        floor) r=$("$build/bench/cdmg2csv_measure" 1 "$build/bench/cdmg2csv_io_floor" \
          "$out/$label-$name" "$list") ;;
        j*) r=$("$build/bench/cdmg2csv_measure" 1 "$program" -d "$out/$label-$name" \
          -"$name" "${inputs[@]}") ;;
        o*) r=$("$build/bench/cdmg2csv_measure" 1 "$program" -o "$out/$label-$name.csv" \
          -j"${name#o}" "${one_table[@]}") ;;
      esac
      t=$(field seconds "$r")
      if [[ -z ${best[$name]:-} ]] || awk -v a="$t" -v b="$(field seconds "${best[$name]}")" \
        'BEGIN { exit !(a < b) }'; then
        best[$name]=$r
      fi
    done
  done
  local s1 floor_s
  s1=$(field seconds "${best[j1]}")
  floor_s=$(field seconds "${best[floor]}")
  echo
  echo "$label set: ${#inputs[@]} files, $size bytes, in $dir (best of $runs interleaved rounds)"
  echo "the one-table form (o1, o$cpus) takes ${#one_table[@]} of them, $one_size bytes"
  printf '%-10s %9s %10s %11s %8s %8s %s\n' "" "time" "rate" "peak" "user" "system" "ratio"
  for name in "${names[@]}"; do
    t=$(field seconds "${best[$name]}")
    local bytes=$size
    case $name in
      floor) r=$(awk -v a="$s1" -v b="$t" 'BEGIN { printf "-d -j1 / floor %.2f", b / a }') ;;
      j1) r="" ;;
      j*) r=$(awk -v a="$s1" -v b="$t" 'BEGIN { printf "%.2fx -j1", a / b }') ;;
      o*) bytes=$one_size
        r=$(awk -v a="$s1" -v b="$t" -v o="$one_size" -v s="$size" \
          'BEGIN { printf "rate %.2f of -d -j1", (o / b) / (s / a) }')
        r="$r, peak $(awk -v k="$(field maxrss_kb "${best[$name]}")" -v s="$one_size" \
          'BEGIN { printf "%.2f", k * 1024 / s }') of the text" ;;
    esac
    printf '%-10s %8ss %5s MB/s %8s KB %7ss %7ss %s\n' "$name" "$t" "$(rate "$bytes" "$t")" \
      "$(field maxrss_kb "${best[$name]}")" "$(field user "${best[$name]}")" \
      "$(field system "${best[$name]}")" "$r"
  done
}

if bash "$repo/bench/real_set.sh" "$data/real"; then
  real=("$data"/real/*.V2)
  one_table=("$data"/real/CE89146-*.V2)  # the copies share their interval
  compare_set real "$data/real" "${real[@]}"
fi
one_table=("${newer[@]}")
compare_set synthetic "$data/v2" "${newer[@]}"
