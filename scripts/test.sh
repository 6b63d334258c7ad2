#!/usr/bin/env bash
# Installs what is needed, builds everything with tests and runs them with CTest,
# then runs the cross-thread tests again under ThreadSanitizer.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
jobs=$(nproc)
cmake -S "$top" -B "$top/build/test" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$top/build/test" -j"$jobs"
ctest --test-dir "$top/build/test" --output-on-failure -j"$jobs" --timeout 600

# The thread-crossing pieces (ring, shared words, telemetry, the processor against the main
# thread) again under ThreadSanitizer.
cmake -S "$top" -B "$top/build/tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORTA_SANITIZE=thread -DZORTA_BENCH=OFF
cmake --build "$top/build/tsan" -j"$jobs" --target tessaplate-bridge-tests tessaplate-clap-tests
export TSAN_OPTIONS="halt_on_error=1"
"$top/build/tsan/tessaplate-bridge/tessaplate-bridge-tests" --gtest_filter='*Thread*:*Stress*'
"$top/build/tsan/tessaplate-clap/tessaplate-clap-tests" --gtest_filter='Threads.*'
