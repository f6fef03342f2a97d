# Sourced by the ZModem benchmark scripts: the checks before a run, the
# work directory and the file to move, a fresh board to download it from,
# and the best of several timed rounds.

# bench_setup BUILD_DIR MEGABYTES: checks for lrzsz, python3 and the built
# programs; sets build, mb, work (a directory removed on exit) and big (a
# file of MEGABYTES random megabytes in it).
bench_setup() {
  build=$1
  mb=$2
  for tool in sz rz python3 bc; do
    command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
  done
  for bin in pelko pelko-boardmaker pelko-dsz; do
    [ -x "$build/$bin" ] || { echo "build $build/$bin first" >&2; exit 1; }
  done
  work=$(mktemp -d /tmp/pelko-bench-XXXXXX)
  trap 'rm -rf "$work"' EXIT
  big=$work/BIG.ZIP
  head -c $((mb * 1000000)) /dev/urandom > "$big"
}

# bench_board DIR: a fresh board in DIR whose caller may download big (it
# lies in the first download directory as BIG.ZIP), with pelko-dsz as its
# driver; prints the path of its configuration file.
bench_board() {
  rm -rf "$1"
  "$build/pelko-boardmaker" "$1" --remote 19200 --reliable --minutes 600 \
    --allowance $((mb * 1100)) --dsz "$PWD/$build/pelko-dsz" --print-config
  ln "$big" "$1/dl/gen/BIG.ZIP"
}

# bench_fresh DIR...: the directories, empty.
bench_fresh() { rm -rf "$@" && mkdir -p "$@"; }

# bench_same FILE WHAT: stops the run when FILE is not big's copy.
bench_same() { cmp -s "$1" "$big" || { echo "$2 copy differs" >&2; exit 1; }; }

# bench_best BEST SECONDS: the smaller of the two; SECONDS when BEST is
# still empty. Rounds that take turns fold their times in with it, so that
# a busy machine slows every contender alike.
bench_best() {
  if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc)" = 1 ]; then echo "$2"; else echo "$1"; fi
}

# bench_ratio A B: A / B.
bench_ratio() { echo "$1 / $2" | bc -l; }
