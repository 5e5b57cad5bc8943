#!/usr/bin/env bash
# Builds the fuzz targets in build-fuzz (clang, libFuzzer, ASan + UBSan) and runs each for
# the given number of seconds (default 20), starting from the seeds in fuzz/corpus.
# New inputs the fuzzer finds go to a scratch folder, not into the repository; a crash, a
# leak or an input slower than 10 s stops with the reproducer in build-fuzz/findings/.
# With --merge, what the run found that covers new code is merged into fuzz/corpus, and each
# target's corpus is minimised on the way (commit it, so the next runs start further on).
#   bash fuzz/run.sh [SECONDS] [TARGET...]          e.g. bash fuzz/run.sh 3600 audio_ogg
#   bash fuzz/run.sh --merge [SECONDS] [TARGET...]  e.g. bash fuzz/run.sh --merge 600
set -euo pipefail
cd "$(dirname "$0")/.."
merge=0
if [ "${1:-}" = "--merge" ]; then
  merge=1
  shift
fi
seconds=${1:-20}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(audio_wav audio_mpeg audio_ogg audio_opus audio_wma audio_ape audio_mpc audio_flac audio_ac3 tags project hive ini record langpack packsource volume checkoutput searchpattern
           update_reply links versionblock systemtext burnproject xorriso imagepieces burnargs filesfrom)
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
    continue
  fi
  if ((merge)); then
    # The seeds and the findings, reduced to the fewest inputs that cover the same code.
    merged="$scratch/$t.merged"
    mkdir -p "$merged"
    if "$dir/fuzz/fuzz_$t" -merge=1 -timeout=10 -rss_limit_mb=2048 "$merged" "fuzz/corpus/$t" "$scratch/$t" \
         > "$scratch/$t.merge.log" 2>&1; then
      before=$(find "fuzz/corpus/$t" -type f | wc -l)
      rm -rf "fuzz/corpus/$t"
      mv "$merged" "fuzz/corpus/$t"
      echo "corpus of $t: $before -> $(find "fuzz/corpus/$t" -type f | wc -l) inputs"
    else
      tail -n 20 "$scratch/$t.merge.log"
      failed=$((failed + 1))
    fi
  fi
done
echo "fuzzing: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
