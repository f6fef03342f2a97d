#!/usr/bin/env bash
# R of a 32 MiB member of real text by a remote caller on a pseudo-terminal
# (non-stop), against the archivers' own print commands into a
# pseudo-terminal, in turns in one run, medians of nine:
#
#   a crunched (method 8) and a squashed (method 9) ARC member against
#     `arc p` of the same member;
#   a deflated ZIP member against `unzip -p`.
#
#   bench/read_bench.sh [BUILD_DIR]
#
# The door's time runs from the command typed to the next prompt; the
# peer's from its start to the last byte read.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-rel}
for tool in arc unzip zip python3; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done
for bin in pelko pelko-boardmaker; do
  [ -x "$build/$bin" ] || { echo "build $build/$bin first" >&2; exit 1; }
done
work=$(mktemp -d /tmp/pelko-read-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
cfg=$("$build/pelko-boardmaker" "$work/board" --remote 19200 --minutes 600 --print-config)

# 32 MiB of real documentation text, as this system has it.
{ cat /usr/share/common-licenses/*
  find /usr/share/doc -type f -name copyright | LC_ALL=C sort | xargs cat
  find /usr/share/man -name '*.gz' | LC_ALL=C sort | xargs zcat
  while cat /usr/share/common-licenses/*; do :; done; } 2>/dev/null |
  head -c $((32 << 20)) >"$work/BENCH.TXT" || true
(cd "$work" && arc a BENCH8.ARC BENCH.TXT >/dev/null && arc aq BENCH9.ARC BENCH.TXT >/dev/null &&
  zip -q BENCH.ZIP BENCH.TXT)
for a in BENCH8.ARC BENCH9.ARC BENCH.ZIP; do cp "$work/$a" "$work/board/dl/gen/$a"; done

PYTHONPATH=bench python3 - "$PWD/$build/pelko" "$cfg" "$work" <<'PY'
import os, pty, select, statistics, subprocess, sys, termios, time, tty
from pty_peer import raw_pty, into_pty
pelko, cfg, work = sys.argv[1:4]

def peer(argv):
    return into_pty(argv, cwd=work)

master, slave = raw_pty()
env = dict(os.environ, PELKO_COM1=os.ttyname(slave), PELKO_DRIVE_C=work + "/board")
door = subprocess.Popen([pelko, cfg], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL, env=env, start_new_session=True)
os.close(slave)
tail = b""
got = 0
def until(text, timeout=60):
    global tail, got
    while text not in tail:
        r, _, _ = select.select([master], [], [], timeout)
        if not r:
            sys.exit("the door fell silent waiting for %r" % text)
        try:
            data = os.read(master, 65536)
            got += len(data)
            tail = (tail + data)[-4096:]
        except OSError:
            # No one has the line open yet: the door is still starting.
            if door.poll() is not None:
                sys.exit("the door ended")
            time.sleep(0.01)
    tail = tail[tail.index(text) + len(text):]
def typed(s):
    time.sleep(0.05)
    os.write(master, s)
    return time.time()
until(b"Press RETURN to continue")
typed(b"\r")
until(b"Pelko Command? ")
typed(b"f\r")
until(b"View: (1 - ")
shown = {}
def door_read(archive):
    global got
    typed(b"s " + archive + b" ns\r")
    until(b"Arc: (1 - ")
    start = typed(b"r bench.txt ns\r")
    got = 0
    until(b"Arc: (1 - ")
    shown[archive] = got
    return time.time() - start

cases = [("crunched (8)", b"bench8.arc", ["arc", "p", "BENCH8.ARC", "BENCH.TXT"], "arc p"),
         ("squashed (9)", b"bench9.arc", ["arc", "p", "BENCH9.ARC", "BENCH.TXT"], "arc p"),
         ("deflated ZIP", b"bench.zip", ["unzip", "-p", "BENCH.ZIP", "BENCH.TXT"], "unzip -p")]
times = {c[0]: ([], []) for c in cases}
for _ in range(9):
    for name, archive, argv, _ in cases:
        times[name][1].append(peer(argv))
        times[name][0].append(door_read(archive))
typed(b"\r")
door.kill()
print("R of a 32 MiB member of text over a pty, NS (medians of nine, wall):")
for name, archive, _, peer_name in cases:
    d, p = (statistics.median(t) for t in times[name])
    print("  %-13s door %6.3f s   %-8s %6.3f s   ratio %5.2f   (%d bytes shown)" %
          (name, d, peer_name, p, d / p, shown[archive]))
PY
