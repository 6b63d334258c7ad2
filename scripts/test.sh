#!/usr/bin/env bash
# Installs what is needed, checks the format, builds everything with tests and runs them with
# CTest, then runs the cross-thread tests again under ThreadSanitizer, the whole suite built by
# clang under AddressSanitizer with UndefinedBehaviorSanitizer, and each fuzzer for a short while.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
# Any file clang-format would change fails the run before anything builds.
"$top/scripts/check-format.sh"
jobs=$(nproc)
# The build type the plug-in ships in (scripts/build.sh), so the tests run what musicians get.
cmake -S "$top" -B "$top/build/test" -DCMAKE_BUILD_TYPE=Release -DZORTA_WERROR=ON
cmake --build "$top/build/test" -j"$jobs"
ctest --test-dir "$top/build/test" --output-on-failure -j"$jobs" --timeout 600

# The thread-crossing pieces (ring, shared words, telemetry, the processor against the main
# thread) again under ThreadSanitizer.
cmake -S "$top" -B "$top/build/tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORTA_SANITIZE=thread -DZORTA_BENCH=OFF \
  -DZORTA_WERROR=ON
cmake --build "$top/build/tsan" -j"$jobs" --target tessaplate-bridge-tests tessaplate-clap-tests
export TSAN_OPTIONS="halt_on_error=1"
"$top/build/tsan/tessaplate-bridge/tessaplate-bridge-tests" --gtest_filter='*Thread*:*Stress*'
"$top/build/tsan/tessaplate-clap/tessaplate-clap-tests" --gtest_filter='Threads.*'

# Every test again, built by the second compiler (clang, warnings fatal as well), with memory
# errors and undefined behaviour fatal (benchmarks off: their timings mean nothing here).
CC=clang CXX=clang++ cmake -S "$top" -B "$top/build/asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZORTA_SANITIZE="address,undefined" -DZORTA_BENCH=OFF -DZORTA_WERROR=ON
cmake --build "$top/build/asan" -j"$jobs"
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  ctest --test-dir "$top/build/asan" --output-on-failure -j"$jobs" --timeout 900

# The fuzzers (clang's libFuzzer), each from its committed seeds for a fixed number of runs with
# a fixed seed, so every CI run explores the same inputs; any finding fails the run and leaves
# its input in build/fuzz/findings. Longer runs by hand: -max_total_time=600 and no -runs.
CC=clang CXX=clang++ cmake -S "$top" -B "$top/build/fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORTA_FUZZ=ON \
  -DZORTA_TESTS=OFF -DZORTA_BENCH=OFF
fuzzers=(preset-text preset-library param-text state)
cmake --build "$top/build/fuzz" -j"$jobs" --target "${fuzzers[@]/#/fuzz-}"
mkdir -p "$top/build/fuzz/findings"
for f in "${fuzzers[@]}"; do
  work="$top/build/fuzz/corpus-$f"
  rm -rf "$work" && mkdir -p "$work"
  "$top/build/fuzz/fuzz/fuzz-$f" -seed=1 -runs=100000 -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$top/build/fuzz/findings/$f-" "$work" "$top/fuzz/corpus/$f" 2>&1 | tail -n 3
done
