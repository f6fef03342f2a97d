#!/bin/sh
# Short bounded fuzz run of every fuzz target, under AddressSanitizer and
# UndefinedBehaviorSanitizer. Exits non-zero when a target crashes, leaks or
# hangs. FUZZ_SECONDS sets the time per target (default 25).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-"$root/build-fuzz"}
seconds=${FUZZ_SECONDS:-25}

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
  -DPELKO_FUZZ=ON -DPELKO_BENCH=OFF -DPELKO_SANITIZE=OFF >/dev/null

targets=""
for src in "$root"/fuzz/*_fuzz.cpp; do
  targets="$targets $(basename "$src" .cpp)"
done
# shellcheck disable=SC2086
cmake --build "$build" --target $targets

status=0
for t in $targets; do
  # arc_header_fuzz takes its seeds from corpus/arc/header, and so on.
  module=${t%%_*}
  rest=${t#*_}
  what=${rest%_fuzz}
  seeds="$root/fuzz/corpus/$module/$what"
  work=$(mktemp -d)
  [ -d "$seeds" ] && cp "$seeds"/* "$work"/ 2>/dev/null || true
  # Archives of a few members are enough for the member loop; the decoders
  # need room to fill their string tables.
  case $t in *header* | *copy*) maxlen=8192 ;; *) maxlen=32768 ;; esac
  # libarchive asks malloc for whatever size a damaged 7z header names and
  # copes when it gets nothing. The sanitizer refuses such a request outright
  # (poisoning gigabytes would take longer than the timeout), which libarchive
  # takes as it takes a failed malloc.
  case $t in
    archive_libarchive*) asan=allocator_may_return_null=1:max_allocation_size_mb=1024:quarantine_size_mb=32 malloc=2048 rss=2048 ;;
    *) asan= malloc=2048 rss=2048 ;;
  esac
  echo "== $t: ${seconds}s"
  if ! (cd "$work" && ASAN_OPTIONS=$asan "$build/$t" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=$rss -malloc_limit_mb=$malloc -max_len=$maxlen -print_final_stats=1 \
        "$work" 2>"$work/log.txt"); then
    status=1
    tail -n 60 "$work/log.txt"
    for crash in "$work"/crash-* "$work"/timeout-* "$work"/leak-* "$work"/oom-*; do
      [ -e "$crash" ] && cp "$crash" "$build/" && echo "kept $build/$(basename "$crash")"
    done
  else
    grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE)" "$work/log.txt" || true
  fi
  rm -rf "$work"
done
exit $status
