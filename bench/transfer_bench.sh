#!/usr/bin/env bash
# ZModem through the DSZ stand-in against the same lrzsz pair connected
# directly, in the same run:
#
#   - the stand-in alone, in the pair's place on either end: pelko-dsz
#     sending to rz, and sz sending to pelko-dsz receiving a batch;
#   - a resume of the file's second half: sz to pelko-dsz rz -r (whose
#     bytes pass through its check of the sender's file) against sz to
#     rz -r;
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
export DSZLOG=$work/dszlog.txt BIG=$big

# Runs a pair once and prints its seconds: the left program on a
# pseudo-terminal, as the door's driver is; the right one, the caller's,
# on a socket relayed to it, as the door's tests have it. The time runs
# until the file is whole where it belongs (the fifth word; the stand-in
# puts it there only once it has settled it): lrzsz's sz on a pseudo-
# terminal loses the closing "OO" of the session and both ends then wait
# some 30 seconds whoever sends, so the pair is ended then.
pair() {
  python3 - "$@" <<'PY'
import os, pty, select, socket, subprocess, sys, time
left_dir, left, right_dir, right, target = sys.argv[1:6]
size = os.path.getsize(os.environ["BIG"])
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
def whole():
    try:
        return os.path.getsize(target) == size
    except OSError:
        return False
while not whole() and (lp.poll() is None or rp.poll() is None):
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
took = time.time() - start
for p in (lp, rp):
    if p.poll() is None:
        p.kill()
    p.wait()
print("%.3f" % took)
PY
}
# The three pairs take turns, five rounds, so that a busy machine slows
# them alike; the best round of each counts.
direct="" send="" rxdirect="" receive="" rdirect="" resume=""
half=$((mb * 500000))
for _ in 1 2 3 4 5; do
  bench_fresh "$work/direct"
  direct=$(bench_best "$direct" "$(pair "$work" "sz -q $big" "$work/direct" "rz -q" "$work/direct/BIG.ZIP")")
  bench_same "$work/direct/BIG.ZIP" direct
  bench_fresh "$work/send"
  send=$(bench_best "$send" "$(pair "$work" "$dsz port 1 sz $big" "$work/send" "rz -q" "$work/send/BIG.ZIP")")
  bench_same "$work/send/BIG.ZIP" "stand-in send"
  bench_fresh "$work/rx"
  rxdirect=$(bench_best "$rxdirect" "$(pair "$work/rx" "rz -q" "$work" "sz -q $big" "$work/rx/BIG.ZIP")")
  bench_same "$work/rx/BIG.ZIP" "direct receive"
  bench_fresh "$work/up"
  receive=$(bench_best "$receive" "$(pair "$work" "$dsz port 1 rz -p $work/up" "$work" "sz -q $big" "$work/up/BIG.ZIP")")
  bench_same "$work/up/BIG.ZIP" "stand-in receive"
  bench_fresh "$work/rdirect" "$work/rup"
  head -c "$half" "$big" > "$work/rdirect/BIG.ZIP"
  cp "$work/rdirect/BIG.ZIP" "$work/rup/BIG.ZIP"
  rdirect=$(bench_best "$rdirect" "$(pair "$work/rdirect" "rz -q -r" "$work" "sz -q $big" "$work/rdirect/BIG.ZIP")")
  bench_same "$work/rdirect/BIG.ZIP" "direct resume"
  resume=$(bench_best "$resume" "$(pair "$work" "$dsz port 1 rz -r $work/rup/BIG.ZIP" "$work" "sz -q $big" "$work/rup/BIG.ZIP")")
  bench_same "$work/rup/BIG.ZIP" "stand-in resume"
done

echo "ZModem transfer of $mb MB:"
printf '  direct (sz | rz):            %7.3f s\n' "$direct"
printf '  stand-in sending (sz side):  %7.3f s   ratio %.2f\n' "$send" "$(bench_ratio "$send" "$direct")"
printf '  direct the other way (rz on the line): %7.3f s\n' "$rxdirect"
printf '  stand-in receiving (rz side):%7.3f s   ratio %.2f\n' "$receive" "$(bench_ratio "$receive" "$rxdirect")"
printf '  resume of the second half, direct (sz | rz -r): %7.3f s\n' "$rdirect"
printf '  resume through the stand-in\x27s check:          %7.3f s   ratio %.2f\n' "$resume" "$(bench_ratio "$resume" "$rdirect")"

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
