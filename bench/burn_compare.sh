#!/usr/bin/env bash
# pyreburn against plain xorriso on one image of many files: the burner's whole job (sizing,
# writing with an MD5 of every file, reading the image back and checking each file, renaming it
# into place, recording it in an archive catalog of its own) beside
# `xorriso -as mkisofs -R -J --md5`, which only writes. Prints the time of each (the best of
# several runs, taken in turns) and their ratio. The files and images are made in a folder of
# their own (under /dev/shm where there is one, else $TMPDIR or /tmp) and removed at the end.
#
#   bash bench/burn_compare.sh [BUILD_DIR]       (default: build)
#
# FILES=n      files of the tree (default 20000, in folders of 200)
# SIZE_KB=n    average size of a file in KiB (default 100: about 2 GB in all)
# RUNS=n       runs per case, the best counts (default 3)
# WHERE=dir    the folder to work in (it needs room for the files and two images)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
burner="$build/src/app/ui/pyreburn"
pack="$build/src/cli/fardello-pack"
files=${FILES:-20000}
size_kb=${SIZE_KB:-100}
runs=${RUNS:-3}
for p in "$burner" "$pack"; do [ -x "$p" ] || { echo "no $p: build first" >&2; exit 1; }; done
command -v xorriso >/dev/null || { echo "xorriso is missing" >&2; exit 1; }

parent=${WHERE:-/dev/shm}
[ -d "$parent" ] && [ -w "$parent" ] || parent=${TMPDIR:-/tmp}
scratch=$(mktemp -d "$parent/fardello-burn.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# Files of 1 to 2 * SIZE_KB KiB with content that does not compress, in folders of 200.
perl -e 'my ($root, $n, $kb) = @ARGV; srand(20000); mkdir $root;
  my $block = join("", map { chr(int(rand(256))) } 1 .. 65536);
  for my $i (0 .. $n - 1) {
    my $dir = sprintf("%s/d%03d", $root, int($i / 200)); mkdir $dir;
    my $size = 1024 + int(rand(2 * $kb * 1024 - 1024));
    open(my $f, ">", sprintf("%s/file%05d.bin", $dir, $i)) or die "$dir: $!"; binmode $f;
    my $left = $size; my $at = ($i * 4099) % 65536;
    while ($left > 0) { my $part = substr($block . $block, $at, $left > 65536 ? 65536 : $left);
      print $f $part; $left -= length($part); $at = ($at + 7919) % 65536; }
    close $f; }' "$scratch/tree" "$files" "$size_kb"
total=$(du -sb "$scratch/tree" | cut -f1)

# One medium for the whole tree, as the window's "Create ISO" hands it over.
mkdir "$scratch/plan"
"$pack" --size $((total * 2)) --save-project "$scratch/plan" "$scratch/tree" >/dev/null

# Milliseconds of one run of a command; its image is removed after it.
timed() {
  local image=$1; shift
  rm -f "$image"
  sync
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>"$scratch/err" || { cat "$scratch/err" >&2; exit 1; }
  end=$(date +%s%N)
  rm -f "$image"
  echo $(( (end - start) / 1000000 ))
}

# The two take turns, so that both meet whatever else the machine does; the best run of each
# counts.
burner_ms= plain_ms=
for _ in $(seq "$runs"); do
  ms=$(timed "$scratch/burner.iso" env QT_QPA_PLATFORM=offscreen "$burner" \
    /datafl "$scratch/plan/CD 1.pwp" "/isoonly=$scratch/burner.iso" --catalog "$scratch/catalog.sqlite")
  [ -z "$burner_ms" ] || [ "$ms" -lt "$burner_ms" ] && burner_ms=$ms
  ms=$(timed "$scratch/plain.iso" xorriso -as mkisofs -R -J --md5 -quiet -o "$scratch/plain.iso" "$scratch/tree")
  [ -z "$plain_ms" ] || [ "$ms" -lt "$plain_ms" ] && plain_ms=$ms
done

printf 'Files: %d, %d bytes, in %s (best of %d runs)\n' "$files" "$total" "$parent" "$runs"
printf '%-52s %8d ms\n' "pyreburn (write, read back, check, record)" "$burner_ms"
printf '%-52s %8d ms\n' "xorriso -as mkisofs -R -J --md5 (write only)" "$plain_ms"
awk -v a="$burner_ms" -v b="$plain_ms" 'BEGIN { printf "Ratio: %.2f\n", a / b }'
