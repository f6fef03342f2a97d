#!/usr/bin/env bash
# Builds Pelko with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# every test, builds the Release configuration (warnings are errors in every
# build) with the benchmarks, then a short bounded fuzz run of the archive
# readers.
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
cmake -S . -B build-ci-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELKO_BENCH=ON >/dev/null
cmake --build build-ci-rel -j "$jobs"
if [ -f .ci/fuzz.sh ]; then
  bash .ci/fuzz.sh
fi
PKG_BUILD_DIR=build-ci-rel bash scripts/package-check.sh
