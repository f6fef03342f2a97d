#!/usr/bin/env bash
# ZModem through the DSZ stand-in against the same lrzsz pair connected
# directly, in the same run:
#
#   - the stand-in alone, in the pair's place on either end: pelko-dsz
#     sending to rz, and sz sending to pelko-dsz receiving a batch;
#   - a download through the door over a pseudo-terminal, when the file
#     fits a caller's daily allowance (at most 29 MB).
#
#   bench/transfer_bench.sh [BUILD_DIR] [MEGABYTES]
#
# The pairs are timed in turns, five rounds, and each one's best counts. The door's
# figure runs from the download command to the next menu prompt: the
# checks, the Last Chance answer, pelko-dsz with sz on the door's end and
# rz on the caller's, the door's 2-second pause and the report.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/bench_lib.sh
bench_setup "${1:-build}" "${2:-20}"
dsz=$PWD/$build/pelko-dsz
export DSZLOG=$work/dszlog.txt

# Runs a pair once and prints its seconds: the left program on a
# pseudo-terminal, as the door's driver is; the right one, the caller's,
# on a socket relayed to it, as the door's tests have it. Both are waited
# for, so that the time includes the stand-in's settling of its files.
pair() {
  python3 - "$@" <<'PY'
import os, pty, select, socket, subprocess, sys, time
left_dir, left, right_dir, right = sys.argv[1:5]
master, slave = pty.openpty()
tty = __import__("tty")
tty.setraw(slave)
a, b = socket.socketpair()
start = time.time()
lp = subprocess.Popen(left.split(), cwd=left_dir, stdin=slave, stdout=slave,
                      stderr=subprocess.DEVNULL)
rp = subprocess.Popen(right.split(), cwd=right_dir, stdin=b.fileno(), stdout=b.fileno(),
                      stderr=subprocess.DEVNULL)
os.close(slave)
b.close()
fds = [master, a.fileno()]
while lp.poll() is None or rp.poll() is None:
    r, _, _ = select.select(fds, [], [], 0.1)
    for fd in r:
        try:
            data = os.read(fd, 65536)
        except OSError:
            data = b""
        if not data:
            fds.remove(fd)
            continue
        try:
            os.write(a.fileno() if fd == master else master, data)
        except OSError:
            pass
print("%.3f" % (time.time() - start))
PY
}
# The three pairs take turns, five rounds, so that a busy machine slows
# them alike; the best round of each counts.
direct="" send="" receive=""
for _ in 1 2 3 4 5; do
  bench_fresh "$work/direct"
  direct=$(bench_best "$direct" "$(pair "$work" "sz -q $big" "$work/direct" "rz -q")")
  bench_same "$work/direct/BIG.ZIP" direct
  bench_fresh "$work/send"
  send=$(bench_best "$send" "$(pair "$work" "$dsz port 1 sz $big" "$work/send" "rz -q")")
  bench_same "$work/send/BIG.ZIP" "stand-in send"
  bench_fresh "$work/up"
  receive=$(bench_best "$receive" "$(pair "$work" "$dsz port 1 rz -p $work/up" "$work" "sz -q $big")")
  bench_same "$work/up/BIG.ZIP" "stand-in receive"
done

echo "ZModem transfer of $mb MB:"
printf '  direct (sz | rz):            %7.3f s\n' "$direct"
printf '  stand-in sending (sz side):  %7.3f s   ratio %.2f\n' "$send" "$(bench_ratio "$send" "$direct")"
printf '  stand-in receiving (rz side):%7.3f s   ratio %.2f\n' "$receive" "$(bench_ratio "$receive" "$direct")"

if [ "$mb" -gt 29 ]; then
  echo "  (no run through the door: $mb MB is more than a caller's allowance can hold)"
  exit 0
fi
cfg=$(bench_board "$work/board")
mkdir -p "$work/caller"

door=$(python3 - "$PWD/$build/pelko" "$cfg" "$work" <<'PY'
import os, pty, select, subprocess, sys, time
pelko, cfg, work = sys.argv[1:4]
master, slave = pty.openpty()
env = dict(os.environ, PELKO_COM1=os.ttyname(slave), PELKO_DRIVE_C=work + "/board",
           DSZLOG=work + "/board/dszlog.txt")
door = subprocess.Popen([pelko, cfg], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL, env=env, start_new_session=True)
out = b""
mark = 0
def wait_for(*texts, timeout=120):
    global out, mark
    end = time.time() + timeout
    while True:
        hits = [(out.find(t, mark), t) for t in texts if out.find(t, mark) >= 0]
        if hits:
            at, t = min(hits)
            mark = at + len(t)
            return t
        r, _, _ = select.select([master], [], [], max(0, end - time.time()))
        if not r:
            sys.exit("timed out waiting for %r" % (texts,))
        out += os.read(master, 65536)
def typed(s):
    time.sleep(0.2)
    os.write(master, s)
while wait_for(b"Press RETURN to continue", b"More: (Y)", b"Pelko Command? ") != b"Pelko Command? ":
    typed(b"\r")
typed(b"d big.zip\r")
start = time.time()
wait_for(b"(Enter = Continue)? ")
typed(b"\r")
wait_for(b"download procedure now (several ^X`s to abort) ...")
# The caller's rz on a socket pair relayed to the line; once the door
# speaks again (its report after DSZ), rz's closing handshake is over as
# far as the door is concerned and the relay stops feeding it.
import socket
a, b = socket.socketpair()
rz = subprocess.Popen(["rz", "-q"], cwd=work + "/caller", stdin=b.fileno(), stdout=b.fileno(),
                      stderr=subprocess.DEVNULL)
b.close()
tail = b""
while True:
    r, _, _ = select.select([master, a], [], [], 300)
    if not r:
        sys.exit("transfer stalled")
    if a in r:
        data = a.recv(65536)
        if data:
            os.write(master, data)
    if master in r:
        data = os.read(master, 65536)
        tail = (tail + data)[-4096:]
        if b"Checking file transfer results" in tail:
            out += tail[tail.find(b"Checking file transfer results"):]
            break
        try:
            a.sendall(data)
        except (BrokenPipeError, ConnectionResetError):
            pass  # rz has ended; the door's last bytes go nowhere
rz.kill()
rz.wait()
wait_for(b"Pelko Command? ", timeout=300)
took = time.time() - start
typed(b"g\r")
door.wait(timeout=60)
# Less the 0.2 s the scripted caller waits before typing its answer.
print("%.3f" % (took - 0.2))
PY
)
bench_same "$work/caller/BIG.ZIP" door
printf '  through the door:            %7.3f s   ratio %.2f\n' "$door" "$(bench_ratio "$door" "$direct")"
printf '    without its fixed 2-second pause after DSZ: ratio %.2f\n' \
  "$(bench_ratio "($door - 2)" "$direct")"
