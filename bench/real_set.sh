#!/usr/bin/env bash
# The real set of the archive report: 20 copies of CE89146.V2, CE58667.V2 and the 20 V2 members of
# the shared zip, as plain files in DIR (made afresh), about 25 MB of small real files. Each copy
# has its number in a line of free text, so that no copy is skipped as the same bytes as another.
#
#   bench/real_set.sh DIR [DATA]      default DATA: ../shared/data/v2 beside the repository
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
data=${2:-$repo/../shared/data/v2}
for f in CE89146.V2 CE58667.V2 petrolia_25apr1992_ce89324p.zip; do
  [[ -f $data/$f ]] || {
    echo "no $data/$f: the real set cannot be built" >&2
    exit 1
  }
done
rm -rf "$dir"
mkdir -p "$dir"
for i in $(seq -w 1 20); do
  sed "0,/CSMIP Preliminary Processing/s//CSMIP Preliminary Process-$i/" "$data/CE89146.V2" \
    >"$dir/CE89146-$i.V2"
done
cp "$data/CE58667.V2" "$dir/"
unzip -q -j "$data/petrolia_25apr1992_ce89324p.zip" '*.V2' -d "$dir"
chmod u+w "$dir"/*
