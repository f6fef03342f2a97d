#!/usr/bin/env bash
# Today's archives in the File & ARC submenu, against the format's own tool,
# in the same run:
#
#   R of a 32 MiB deflated text member to a local caller (the door's own
#     console on a pseudo-terminal), NS, against `unzip -p` of the same
#     member into a pseudo-terminal;
#   E of a 50 MiB ZIP entry (copied as stored, not decoded) into the
#     temporary ZIP, against `zip --copy` of that entry.
#
#   bench/archive_bench.sh [BUILD_DIR]
#
# The door's figures run from the command typed to the last byte it draws.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
for tool in zip unzip python3; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done
for bin in pelko pelko-boardmaker; do
  [ -x "$build/$bin" ] || { echo "build $build/$bin first" >&2; exit 1; }
done
work=$(mktemp -d /tmp/pelko-archive-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
cfg=$("$build/pelko-boardmaker" "$work/board" --minutes 600 --print-config)

# Text lines of words with CR LF ends, deflated about three to one.
python3 - "$work" <<'PY'
import random, sys
work = sys.argv[1]
rnd = random.Random(19)
words = [("".join(rnd.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rnd.randint(2, 9))))
         for _ in range(5000)]
def text(path, size):
    with open(path, "wb") as f:
        n = 0
        while n < size:
            line = (" ".join(rnd.choice(words) for _ in range(rnd.randint(4, 12))) + "\r\n").encode()
            f.write(line)
            n += len(line)
text(work + "/BIG.TXT", 32 << 20)
# 50 MiB that do not pack: the entry holds 50 MiB as stored in the ZIP.
with open(work + "/HUGE.BIN", "wb") as f:
    f.write(rnd.randbytes(50 << 20))
PY
(cd "$work" && zip -q board/dl/gen/BIG.ZIP BIG.TXT HUGE.BIN)

# unzip -p into a pseudo-terminal read as fast as it comes.
peer_read=$(PYTHONPATH=bench python3 - "$work" <<'PY'
import sys
from pty_peer import into_pty
work = sys.argv[1]
best = min(into_pty(["unzip", "-p", work + "/board/dl/gen/BIG.ZIP", "BIG.TXT"], raw=False)
           for _ in range(5))
print("%.3f" % best)
PY
)

# zip --copy of the one entry into a new archive.
peer_copy=$(python3 - "$work" <<'PY'
import os, subprocess, sys, time
work = sys.argv[1]
best = None
# Each round writes over the archive of the one before, as the door's E
# writes over its temporary ZIP.
out = work + "/copy.zip"
for _ in range(5):
    start = time.time()
    subprocess.run(["zip", "-q", "-U", work + "/board/dl/gen/BIG.ZIP", "HUGE.BIN", "--out", out],
                   check=True)
    took = time.time() - start
    best = took if best is None else min(best, took)
print("%.3f" % best)
PY
)

door=$(python3 - "$PWD/$build/pelko" "$cfg" "$work" <<'PY'
import fcntl, os, pty, select, struct, subprocess, sys, termios, time
pelko, cfg, work = sys.argv[1:4]
master, slave = pty.openpty()
fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
env = dict(os.environ, TERM="xterm", PELKO_DRIVE_C=work + "/board")
# A local call: the sysop's console is the caller's screen and keyboard.
door = subprocess.Popen([pelko, cfg], stdin=slave, stdout=slave, stderr=slave, env=env,
                        start_new_session=True)
os.close(slave)
# The console redraws only what changed, so a prompt that stands where it
# stood before is not sent again: a command is over when the screen has
# been still for a second, and it ended with the last byte drawn.
def settle(quiet=1.0):
    seen = b""
    last = time.time()
    while True:
        r, _, _ = select.select([master], [], [], quiet)
        if not r:
            return last, seen
        data = os.read(master, 65536)
        last = time.time()
        seen = (seen + data)[-65536:]
def typed(s):
    os.write(master, s)
    return time.time()
def until(text, key=b"\r"):
    # Answers with key until text has been drawn (new text, so it is sent).
    seen = settle(2.0)[1]
    while text not in seen:
        typed(key)
        seen = settle()[1]
until(b"Pelko Command? ")
typed(b"f\r")
until(b"View: (1 - ", b"")
typed(b"s big.zip ns\r")
until(b"Selected ARC file is (", b"")
best_read = best_copy = None
for _ in range(5):
    start = typed(b"r big.txt ns\r")
    end, _ = settle()
    best_read = end - start if best_read is None else min(best_read, end - start)
    start = typed(b"e huge.bin\r")
    end, seen = settle()
    if b"Overwrite" in seen:
        # The second and third copies are asked about first; time the copy.
        start = typed(b"y\r")
        end, seen = settle()
    best_copy = end - start if best_copy is None else min(best_copy, end - start)
    typed(b"s big.zip ns\r")
    settle()
typed(b"\r")
settle()
typed(b"g\r")
settle()
door.kill()
print("%.3f %.3f" % (best_read, best_copy))
PY
)
door_read=${door% *}
door_copy=${door#* }
echo "R of a 32 MiB deflated text member (best of five):"
printf '  unzip -p into a pty: %7.3f s\n' "$peer_read"
printf '  door, R ... NS:      %7.3f s\n' "$door_read"
printf '  ratio:               %7.2f\n' "$(echo "$door_read / $peer_read" | bc -l)"
echo "E of a 50 MiB ZIP entry, copied as stored (best of five):"
printf '  zip --copy:          %7.3f s\n' "$peer_copy"
printf '  door, E:             %7.3f s\n' "$door_copy"
printf '  ratio:               %7.2f\n' "$(echo "$door_copy / $peer_copy" | bc -l)"
