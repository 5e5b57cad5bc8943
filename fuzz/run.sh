#!/usr/bin/env bash
# Builds the fuzz targets in build-fuzz (clang, libFuzzer, ASan + UBSan) and runs each for
# the given number of seconds (default 20), starting from the seeds in fuzz/corpus.
# New inputs the fuzzer finds go to a scratch folder, not into the repository; a crash, a
# leak or an input slower than 10 s stops with the reproducer in build-fuzz/findings/.
#   bash fuzz/run.sh [SECONDS] [TARGET...]      e.g. bash fuzz/run.sh 3600 audio_ogg
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(audio_wav audio_mpeg audio_ogg audio_opus audio_wma audio_ape audio_mpc audio_flac audio_ac3 tags project hive ini record langpack packsource volume checkoutput searchpattern)
fi

dir=build-fuzz
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 "${launcher[@]}" \
  -DFARDELLO_FUZZ=ON -DFARDELLO_BUILD_TESTS=OFF -DFARDELLO_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

findings="$dir/findings"
mkdir -p "$findings"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
passed=0 failed=0
for t in "${targets[@]}"; do
  mkdir -p "$scratch/$t"
  echo "== fuzz_$t (${seconds} s)"
  if "$dir/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$findings/$t-" "$scratch/$t" "fuzz/corpus/$t" > "$scratch/$t.log" 2>&1; then
    grep -E '^stat::number_of_executed_units' "$scratch/$t.log" || true
    passed=$((passed + 1))
  else
    tail -n 60 "$scratch/$t.log"
    failed=$((failed + 1))
  fi
done
echo "fuzzing: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
