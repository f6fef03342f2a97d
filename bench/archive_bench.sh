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
# The door's figures run from the command typed to the next submenu prompt.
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
text(work + "/HUGE.TXT", 50 << 20)
PY
(cd "$work" && zip -q board/dl/gen/BIG.ZIP BIG.TXT HUGE.TXT)

# unzip -p into a pseudo-terminal read as fast as it comes.
peer_read=$(python3 - "$work" <<'PY'
import os, pty, select, subprocess, sys, time
work = sys.argv[1]
best = None
for _ in range(3):
    master, slave = pty.openpty()
    start = time.time()
    p = subprocess.Popen(["unzip", "-p", work + "/board/dl/gen/BIG.ZIP", "BIG.TXT"],
                         stdout=slave, stderr=subprocess.DEVNULL)
    os.close(slave)
    while True:
        try:
            if not os.read(master, 65536):
                break
        except OSError:
            break
    p.wait()
    took = time.time() - start
    os.close(master)
    best = took if best is None else min(best, took)
print("%.3f" % best)
PY
)

# zip --copy of the one entry into a new archive.
peer_copy=$(python3 - "$work" <<'PY'
import os, subprocess, sys, time
work = sys.argv[1]
best = None
for _ in range(3):
    out = work + "/copy.zip"
    if os.path.exists(out):
        os.remove(out)
    start = time.time()
    subprocess.run(["zip", "-q", "-U", work + "/board/dl/gen/BIG.ZIP", "HUGE.TXT", "--out", out],
                   check=True)
    took = time.time() - start
    best = took if best is None else min(best, took)
print("%.3f" % best)
PY
)

door=$(python3 - "$PWD/$build/pelko" "$cfg" "$work" <<'PY'
import os, pty, select, subprocess, sys, time
pelko, cfg, work = sys.argv[1:4]
import fcntl, struct, termios
master, slave = pty.openpty()
fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
env = dict(os.environ, TERM="xterm", PELKO_DRIVE_C=work + "/board")
# A local call: the sysop's console is the caller's screen and keyboard.
door = subprocess.Popen([pelko, cfg], stdin=slave, stdout=slave, stderr=slave, env=env,
                        start_new_session=True)
os.close(slave)
out = bytearray()
mark = 0
def wait_for(*texts, timeout=300):
    # Only what has arrived since the last look is searched (with an overlap
    # of the longest text), and what is behind is let go: the door's reads
    # run to tens of megabytes.
    global out, mark
    end = time.time() + timeout
    while True:
        hits = [(out.find(t, mark), t) for t in texts]
        hits = [h for h in hits if h[0] >= 0]
        if hits:
            at, t = min(hits)
            del out[:at + len(t)]
            mark = 0
            return t
        keep = max(len(t) for t in texts)
        if len(out) > keep:
            del out[:len(out) - keep]
        mark = 0
        r, _, _ = select.select([master], [], [], max(0, end - time.time()))
        if not r:
            sys.exit("timed out waiting for %r" % (texts,))
        out += os.read(master, 65536)
def typed(s):
    time.sleep(0.2)
    os.write(master, s)
def to(prompt):
    while wait_for(b"Press RETURN to continue", b"More: (Y)", prompt) != prompt:
        typed(b"\r")
to(b"Pelko Command? ")
typed(b"f\r")
to(b"View: (1 - ")
typed(b"s big.zip ns\r")
to(b"Arc: (1 - ")
best_read = best_copy = None
for _ in range(3):
    typed(b"r big.txt ns\r")
    start = time.time()
    to(b"Arc: (1 - ")
    took = time.time() - start
    best_read = took if best_read is None else min(best_read, took)
    typed(b"s big.zip ns\r")
    to(b"Arc: (1 - ")
    typed(b"e huge.txt\r")
    start = time.time()
    t = wait_for(b"Arc: (1 - ", b"Overwrite")
    if t == b"Overwrite":
        # The second and third copies are asked about first; time only the copy.
        typed(b"y\r")
        start = time.time()
        to(b"Arc: (1 - ")
    took = time.time() - start
    best_copy = took if best_copy is None else min(best_copy, took)
    size = os.path.getsize(work + "/board/pelko/work/PELKOTMP.ZIP")
typed(b"\r")
to(b"Pelko Command? ")
typed(b"g\r")
door.wait(timeout=60)
print("%.3f %.3f" % (best_read, best_copy))
PY
)
door_read=${door% *}
door_copy=${door#* }
unzip -tq "$work/board/pelko/work/PELKOTMP.ZIP" >/dev/null 2>&1 || true
echo "R of a 32 MiB deflated text member (best of three):"
printf '  unzip -p into a pty: %7.3f s\n' "$peer_read"
printf '  door, R ... NS:      %7.3f s\n' "$door_read"
printf '  ratio:               %7.2f\n' "$(echo "$door_read / $peer_read" | bc -l)"
echo "E of a 50 MiB ZIP entry, copied as stored (best of three):"
printf '  zip --copy:          %7.3f s\n' "$peer_copy"
printf '  door, E:             %7.3f s\n' "$door_copy"
printf '  ratio:               %7.2f\n' "$(echo "$door_copy / $peer_copy" | bc -l)"
