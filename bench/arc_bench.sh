#!/bin/sh
# Decoding speed of the door's ARC decoders against `nomarch -p` and `arc p`
# on the same large crunched (8) and squashed (9) members of 32 MiB of real
# documentation text, in one run.
# Prints each one's output rate and the door's ratio to each.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD_DIR:-"$root/build-arc"}
cmake -S "$root" -B "$build" -G Ninja -DPELKO_BENCH=ON >/dev/null
cmake --build "$build" --target arc_bench >/dev/null

dir=$(mktemp -d /tmp/pelko-arc-bench-XXXXXX)
trap 'rm -rf "$dir"' EXIT INT TERM

"$build/arc_bench" --arc_dir="$dir" --benchmark_format=csv 2>/dev/null >"$dir/bench.csv"
length=$(wc -c <"$dir/BENCH.TXT")

# Best of three wall-clock runs, in seconds.
best() {
  b=""
  for _ in 1 2 3; do
    s=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    e=$(date +%s.%N)
    b=$(echo "$s $e ${b:-999}" | awk '{ t = $2 - $1; print (t < $3 ? t : $3) }')
  done
  echo "$b"
}

cd "$dir"
printf '%-8s %12s %12s %12s %10s %10s\n' method "door MB/s" "nomarch MB/s" "arc p MB/s" "x nomarch" "x arc p"
for m in 8 9; do
  case $m in 8) name=Crunched8 ;; 9) name=Squashed9 ;; esac
  door=$(awk -F, -v n="$name" 'index($1, n) { gsub(/"/, "", $0); print $6 }' bench.csv)
  door=$(echo "$door" | awk '{ printf "%.1f", $1 / 1048576 }')
  tn=$(best nomarch -p "BENCH$m.ARC")
  ta=$(best arc p "BENCH$m.ARC" BENCH.TXT)
  echo "$m $door $tn $ta $length" | awk '{
    n = $5 / $3 / 1048576; a = $5 / $4 / 1048576;
    printf "%-8s %12.1f %12.1f %12.1f %10.2f %10.2f\n", $1, $2, n, a, $2 / n, $2 / a }'
done
