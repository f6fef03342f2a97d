#!/usr/bin/env bash
# A board made from the sysop's directories: 100,000 files in 50 areas
# (one in a hundred a ZIP with a FILE_ID.DIZ, the rest plain files with a
# DESCRIPT.ION, one in fifty of them with a long name), whole-process times of
#
#   the full make;
#   a re-scan after 10 changes (5 files added, 5 removed, in two areas);
#   a re-scan with nothing changed;
#
# against the peer, one walk of the same tree with every file's size and
# time (`find -printf`), in the same run. Best of three rounds each.
#
#   bench/boardmaker_bench.sh [BUILD_DIR] [FILES]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-rel}
files=${2:-100000}
for tool in python3 find; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done
[ -x "$build/pelko-boardmaker" ] || { echo "build $build/pelko-boardmaker first" >&2; exit 1; }
work=$(mktemp -d /tmp/pelko-boardmaker-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

python3 - "$work/areas" "$files" <<'PY'
import io, os, sys, zipfile
root, total = sys.argv[1], int(sys.argv[2])
areas = 50
for a in range(areas):
    d = os.path.join(root, "area%02d" % a)
    os.makedirs(d)
    desc = []
    for i in range(total // areas):
        if i % 100 == 0:
            z = zipfile.ZipFile(os.path.join(d, "PROG%04d.ZIP" % i), "w", zipfile.ZIP_DEFLATED)
            z.writestr("FILE_ID.DIZ", "Program %d of area %d\r\nA description in the archive\r\n" % (i, a))
            z.writestr("PROG.EXE", os.urandom(2000))
            z.close()
        else:
            # One in fifty a long name, listed under an 8.3 name.
            name = "F%07d.TXT" % i if i % 50 else "Long file name %05d.txt" % i
            with open(os.path.join(d, name), "wb") as f:
                f.write(b"x" * (100 + i % 900))
            desc.append('"%s" Text file %d of area %d\r\n' % (name, i, a))
    with open(os.path.join(d, "DESCRIPT.ION"), "w", newline="") as f:
        f.write("".join(desc))
PY

now() { date +%s.%N; }
best() { if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc)" = 1 ]; then echo "$2"; else echo "$1"; fi; }
make_best="" rescan_best="" idle_best="" walk_best=""
for round in 1 2 3; do
  rm -rf "$work/board"
  t0=$(now); "$build/pelko-boardmaker" "$work/board" --area-root "$work/areas" >/dev/null 2>&1; t1=$(now)
  make_best=$(best "$make_best" "$(echo "$t1 - $t0" | bc)")
  # Ten changes: five new files (two of them ZIPs), five gone.
  for i in 1 2 3; do echo "new $i" > "$work/areas/area07/added$round$i.txt"; done
  cp "$work/areas/area07/PROG0100.ZIP" "$work/areas/area07/ADD${round}A.ZIP"
  cp "$work/areas/area31/PROG0100.ZIP" "$work/areas/area31/ADD${round}B.ZIP"
  rm -f "$work/areas/area31/F000000$round.TXT" "$work/areas/area31/F000001$round.TXT" \
        "$work/areas/area07/F000002$round.TXT" "$work/areas/area07/F000003$round.TXT" \
        "$work/areas/area07/F000004$round.TXT"
  t0=$(now); "$build/pelko-boardmaker" "$work/board" --rescan >"$work/rescan.txt"; t1=$(now)
  rescan_best=$(best "$rescan_best" "$(echo "$t1 - $t0" | bc)")
  if ! grep -q "area07: 4 added, 3 dropped" "$work/rescan.txt" ||
     ! grep -q "area31: 1 added, 2 dropped" "$work/rescan.txt"; then
    cat "$work/rescan.txt"; echo "re-scan missed a change" >&2; exit 1
  fi
  t0=$(now); "$build/pelko-boardmaker" "$work/board" --rescan >/dev/null; t1=$(now)
  idle_best=$(best "$idle_best" "$(echo "$t1 - $t0" | bc)")
  t0=$(now); find "$work/areas" -type f -printf '%s %T@ %p\n' >/dev/null; t1=$(now)
  walk_best=$(best "$walk_best" "$(echo "$t1 - $t0" | bc)")
done
listed=$(cat "$work"/board/pcb/dirs/DIR[0-9]* | grep -c '^[^ ].*  [0-9][0-9]-[0-9][0-9]-[0-9][0-9]' || true)
printf 'files listed:                    %s\n' "$listed"
printf 'full make:                       %.3f s  (%.1f x the walk)\n' "$make_best" "$(echo "$make_best / $walk_best" | bc -l)"
printf 're-scan, 10 changed:             %.3f s  (%.1f x the walk, %.3f x the make)\n' \
  "$rescan_best" "$(echo "$rescan_best / $walk_best" | bc -l)" "$(echo "$rescan_best / $make_best" | bc -l)"
printf 're-scan, nothing changed:        %.3f s  (%.1f x the walk)\n' "$idle_best" "$(echo "$idle_best / $walk_best" | bc -l)"
printf 'peer: find -printf of the tree:  %.3f s\n' "$walk_best"
