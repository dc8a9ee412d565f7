#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz) with clang in build-fuzz, runs each
# for FUZZ_SECONDS on a copy of its seed corpus and then over its reproducers.
# Exits non-zero when any target crashes, hangs (5 s per input), leaks or runs
# out of memory; what a failing run left is kept in build-fuzz/fuzz-run/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"

seconds=${FUZZ_SECONDS:-20}
jobs=${FUZZ_JOBS:-1}
build="$top/build-fuzz"
run="$build/fuzz-run"
targets=(text-search unescape-text page-layout blank-lines file-name header-range url)

CC=clang-14 CXX=clang++-14 cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSALY_FUZZ=ON -DTESSALY_BUILD_GUI=OFF -DTESSALY_BUILD_BENCH=OFF >/dev/null
nice -n 10 cmake --build "$build" -j "$jobs" --target fuzz-targets

export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
limits=(-timeout=5 -rss_limit_mb=2048)

# The failure message and the top of its stack, without the progress lines.
show() {
  grep -v -E '^(#[0-9]+|INFO:|[[:space:]]+NEW_FUNC|MS: |stat::)' "$1" | head -n 15 >&2 || true
}

rm -rf "$run"
passed=0
failed=0
for name in "${targets[@]}"; do
  fuzzer="$build/tests/fuzz/$name-fuzz"
  dir="$run/$name"
  mkdir -p "$dir/artifacts"
  cp -R "$top/tests/fuzz/corpus/$name" "$dir/corpus"
  ok=1
  if ! "$fuzzer" "${limits[@]}" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$dir/artifacts/" "$dir/corpus" >"$dir/fuzz.log" 2>&1; then
    ok=0
    echo "$name: fuzzing failed, $dir/fuzz.log:" >&2
    show "$dir/fuzz.log"
    ls "$dir/artifacts" >&2
  fi
  shopt -s nullglob
  for input in "$top/tests/fuzz/reproducers/$name"/*; do
    log="$dir/reproducer-$(basename "$input").log"
    if ! "$fuzzer" "${limits[@]}" -artifact_prefix="$dir/artifacts/" "$input" >"$log" 2>&1; then
      ok=0
      echo "$name: reproducer $input fails, $log:" >&2
      show "$log"
    fi
  done
  shopt -u nullglob
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/fuzz.log")
  if [ "$ok" -eq 1 ]; then
    passed=$((passed + 1))
    echo "$name: ok (${runs:-?} inputs)"
  else
    failed=$((failed + 1))
    echo "$name: FAILED"
  fi
done

echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
