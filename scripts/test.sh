#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: a warnings-as-
# errors build, an AddressSanitizer + UndefinedBehaviorSanitizer build, a
# ThreadSanitizer build of the threaded suites, the fuzz targets, the package,
# and the Windows builds under Wine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"

jobs=$(nproc)
# Most tests wait on servers and timers rather than compute, so twice as many
# run at once as there are cores.
test_jobs=$((jobs * 2))
export QT_QPA_PLATFORM=offscreen
export LSAN_OPTIONS="suppressions=$top/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$top/tests/tsan.supp"

# The code follows .clang-format.
(cd "$top" && git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror)
# Every include points down the layers.
bash "$top/scripts/check-layers.sh"

run_build() {
  local dir=$1
  shift
  cmake -S "$top" -B "$dir" -G Ninja -DTESSALY_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$test_jobs" --timeout 300
}

run_build "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The job and download suites again, three times over in one process and in
# shuffled order: a test that leans on what an earlier one left behind fails.
for suite in job-tests download-tests; do
  timeout 900 "$top/build/tests/$suite" \
    --gtest_repeat=3 --gtest_shuffle --gtest_brief=1
done
run_build "$top/build-asan" -DCMAKE_BUILD_TYPE=Debug -DTESSALY_SANITIZE=ON -DTESSALY_BUILD_BENCH=OFF

# The threaded suites (web, download, model, job, ui, the command) under ThreadSanitizer.
tsan="$top/build-tsan"
cmake -S "$top" -B "$tsan" -G Ninja -DTESSALY_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSALY_SANITIZE=thread -DTESSALY_BUILD_BENCH=OFF -DTESSALY_BUILD_GUI=OFF
cmake --build "$tsan" -j "$jobs" --target web-tests download-tests model-tests job-tests ui-tests app-tests \
  tessaly-cli
ctest --test-dir "$tsan" --output-on-failure -j "$jobs" --timeout 300 -E _NOT_BUILT

# The fuzz targets, 20 s each on their corpus and once over their reproducers.
FUZZ_JOBS="$jobs" bash "$top/scripts/fuzz.sh"

# The .deb: built, unpacked into a scratch root, checked and run from there.
PACKAGE_JOBS="$jobs" bash "$top/scripts/package-test.sh"

# The Windows builds (32- and 64-bit) under Wine: the core's tests, the window
# and the command's rows against the simulator, and the zips.
WINDOWS_JOBS="$jobs" TESSALY_LINUX_BUILD="$top/build" bash "$top/scripts/windows.sh"
