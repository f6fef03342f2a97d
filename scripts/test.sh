#!/usr/bin/env bash
# Builds Pelko with AddressSanitizer and UndefinedBehaviorSanitizer, runs
# every test, then a short bounded fuzz run of the archive readers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/check-format.sh
jobs=$(nproc)
cmake -S . -B build-ci -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELKO_SANITIZE=ON -DPELKO_BENCH=OFF >/dev/null
cmake --build build-ci -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-ci && ctest --output-on-failure -j "$jobs" --timeout 300)
if [ -f .ci/fuzz.sh ]; then
  bash .ci/fuzz.sh
fi
