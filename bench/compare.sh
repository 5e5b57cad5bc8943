#!/usr/bin/env bash
# fardello-pack and the window side by side with `find` and with their own walk on
# real trees: the time of each case (the best of several runs), their ratio, and the peak
# memory that /usr/bin/time -v reports. The trees are made in a folder of their own (under
# /dev/shm where there is one) and removed again at the end.
#
#   bash bench/compare.sh [BUILD_DIR]          (default: build)
#
# RUNS=n        runs per case, the best counts (default 5)
# FILES_1M=n    files of the memory tree (default 1000000, in folders of 100)
# SKIP_WINDOW=1 leaves out the rows of the window (bench/ui_bench)
# SKIP_CORE=1   leaves out the in-process rows (bench/core_bench)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
pack="$build/src/cli/fardello-pack"
runs=${RUNS:-5}
files_1m=${FILES_1M:-1000000}
[ -x "$pack" ] || { echo "no $pack: build first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (Debian package: time)" >&2; exit 1; }

parent=/dev/shm
[ -d "$parent" ] && [ -w "$parent" ] || parent=${TMPDIR:-/tmp}
scratch=$(mktemp -d "$parent/fardello-compare.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# Folders of empty files: tree ROOT FOLDERS FILES makes ROOT/d<k/50>/s<k>/f<i>.dat; flat ROOT N
# makes ROOT/file<i>.dat.
tree() {
  perl -e 'my ($r, $n, $m) = @ARGV; mkdir $r;
    for my $d (0 .. $n - 1) { my $g = "$r/d" . int($d / 50); mkdir $g; my $p = "$g/s$d"; mkdir $p;
      for my $i (0 .. $m - 1) { open(my $f, ">", "$p/f$i.dat") or die "$p: $!"; close $f } }' "$@"
}
flat() {
  perl -e 'my ($r, $n) = @ARGV; mkdir $r;
    for my $i (0 .. $n - 1) { open(my $f, ">", sprintf("%s/file%05d.dat", $r, $i)) or die; close $f }' "$@"
}

# Milliseconds of one run, output thrown away.
ms() {
  local start end
  start=$(date +%s%N)
  "$@" > /dev/null 2>&1 || true
  end=$(date +%s%N)
  echo $(( (end - start) / 1000000 ))
}
# best NAME... : the best of $runs runs of each command, run in turn so that a busy moment of
# the machine falls on all of them alike. Commands are the arrays named.
declare -A best
race() {
  local name t
  for name in "$@"; do best[$name]=999999999; done
  for _ in $(seq "$runs"); do
    for name in "$@"; do
      local -n cmd=$name
      t=$(ms "${cmd[@]}")
      if (( t < best[$name] )); then best[$name]=$t; fi
      unset -n cmd
    done
  done
}
# Peak resident memory in bytes.
peak() {
  /usr/bin/time -v "$@" 2>&1 > /dev/null | awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); printf "%.0f\n", $2 * 1024 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
row() { printf '%-52s %10s %10s %8s   %s\n' "$@"; }

echo "Making the trees in $scratch ..."
tree "$scratch/t200k" 2000 100
flat "$scratch/a20k" 20000
tree "$scratch/t1m" $(( files_1m / 100 )) 100
"$pack" --size 100G --save-project "$scratch" "$scratch/t200k" > /dev/null
project="$scratch/CD 1.pwp"
args=("$scratch"/a20k/*)

echo
row "case" "ours ms" "other ms" "ratio" "goal"
row "----" "-------" "--------" "-----" "----"

walk=("$pack" --size 100G "$scratch/t200k")
find200=(find "$scratch/t200k" -printf '%s\n')
race walk find200
row "walk of 200,000 files (2,000 x 100) vs find -printf" "${best[walk]}" "${best[find200]}" \
    "$(ratio "${best[walk]}" "${best[find200]}")" "<= 1.3"

given=("$pack" --size 100G "${args[@]}")
walked=("$pack" --size 100G "$scratch/a20k")
exec_only=(/bin/true "${args[@]}")
race given walked exec_only
row "20,000 paths as arguments vs the same files walked" "${best[given]}" "${best[walked]}" \
    "$(ratio "${best[given]}" "${best[walked]}")" "<= 1.2"
row "  the same, less passing 20,000 arguments (/bin/true)" "$(( best[given] - best[exec_only] ))" \
    "${best[walked]}" "$(ratio $(( best[given] - best[exec_only] )) "${best[walked]}")" ""

walk1m=("$pack" --size 100G "$scratch/t1m")
find1m=(find "$scratch/t1m" -printf '%s\n')
race walk1m find1m
row "walk of $files_1m files vs find -printf" "${best[walk1m]}" "${best[find1m]}" \
    "$(ratio "${best[walk1m]}" "${best[find1m]}")" ""
# The same tree as a list of its files on standard input (each file its own unit, in its folder).
find "$scratch/t1m" -type f > "$scratch/t1m.list"
fromlist1m=(bash -c '"$0" --size 100G --files-from - < "$1"' "$pack" "$scratch/t1m.list")
race fromlist1m walk1m
row "$files_1m paths by --files-from - vs the walk" "${best[fromlist1m]}" "${best[walk1m]}" \
    "$(ratio "${best[fromlist1m]}" "${best[walk1m]}")" "<= 1.3"
plain_peak=$(peak "$pack" --size 100G "$scratch/t1m")
list_peak=$(peak "${fromlist1m[@]}")
json_peak=$(peak "$pack" --json --size 100G "$scratch/t1m")
empty_peak=$(peak "$pack" --size 100G "$scratch/a20k/file00000.dat")
echo
printf '%-52s %s\n' "peak memory, walk of $files_1m files" \
    "$(( plain_peak / 1048576 )) MiB = $(( plain_peak / files_1m )) B per file (goal <= 200; $(( (plain_peak - empty_peak) / files_1m )) B above a run of one file)"
printf '%-52s %s\n' "peak memory, the same by --files-from -" \
    "$(( list_peak / 1048576 )) MiB, $(ratio "$list_peak" "$plain_peak")x the walk's (goal <= 1.20)"
printf '%-52s %s\n' "peak memory, --json of the same" \
    "$(( json_peak / 1048576 )) MiB, $(ratio "$json_peak" "$plain_peak")x the plain output's (goal <= 1.10)"

load=("$pack" --size 100G --load "$project")
race load
echo
printf '%-52s %s ms\n' "fardello-pack --load of a 200,000-line project" "${best[load]}"

if [ -z "${SKIP_WINDOW:-}" ] && [ -x "$build/bench/ui_bench" ]; then
  # The window's figures from its benchmark, on the same tree and project.
  csv=$(FARDELLO_BENCH_TREE="$scratch/t200k" FARDELLO_BENCH_PROJECT="$project" QT_QPA_PLATFORM=offscreen \
        "$build/bench/ui_bench" --benchmark_format=csv 2>/dev/null | grep '^"BM_')
  add_ms=$(echo "$csv" | awk -F, '/AddFolders/ { printf "%d", $3 }')
  load_ms=$(echo "$csv" | awk -F, '/LoadProject/ { printf "%d", $3 }')
  echo
  row "window: Add Folders of 200,000 files vs fardello-pack" "$add_ms" "${best[walk]}" \
      "$(ratio "$add_ms" "${best[walk]}")" "<= 1.5"
  row "window: Load Project of 200,000 lines vs --load" "$load_ms" "${best[load]}" \
      "$(ratio "$load_ms" "${best[load]}")" "<= 1.5"
fi

if [ -z "${SKIP_CORE:-}" ] && [ -x "$build/bench/core_bench" ]; then
  echo
  echo "In-process (bench/core_bench):"
  FARDELLO_BENCH_TREE="$scratch/t200k" "$build/bench/core_bench" \
      --benchmark_filter='Optimize_1M|Ungroup|Group_SameNamed|LoadProject_200k|PackArguments|PackWalk' 2>/dev/null |
    grep '^BM_' | awk '{ printf "  %-56s %10s %s\n", $1, $2, $3 }'
fi
