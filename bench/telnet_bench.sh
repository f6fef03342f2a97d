#!/usr/bin/env bash
# A 20 MB ZModem download through the door over telnet (telnet:tcp:HOST:PORT)
# against the same over a raw TCP line (tcp:HOST:PORT), in the same run.
#
#   bench/telnet_bench.sh [BUILD_DIR] [MEGABYTES] [ROUNDS]
#
# The door connects back to a listener here; on the caller's side rz runs
# on a socket pair behind a relay that takes out the door's escaping (on
# telnet) or passes the bytes as they are (raw). Each figure runs from the
# download command to the next menu prompt. The file is random bytes, so
# one byte in 256 is an IAC and goes out doubled. The rounds alternate.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/bench_lib.sh
bench_setup "${1:-build}" "${2:-20}"
rounds=${3:-3}

# One call on a fresh board, raw or telnet: prints the download's seconds.
call() {
  local cfg
  # A fresh board for each call, so the day's allowance holds.
  cfg=$(bench_board "$work/board")
  bench_fresh "$work/caller"
  python3 - "$PWD/$build" "$work" "$cfg" "$1" <<'PY'
import os, select, socket, subprocess, sys, time
build, work, cfg, mode = sys.argv[1:5]
pelko = build + "/pelko"
IAC = b"\xff"

def one(telnet):
    caller = work + "/caller"
    lst = socket.socket()
    lst.bind(("127.0.0.1", 0))
    lst.listen(1)
    endpoint = "tcp:127.0.0.1:%d" % lst.getsockname()[1]
    if telnet:
        endpoint = "telnet:" + endpoint
    env = dict(os.environ, PELKO_COM1=endpoint, PELKO_DRIVE_C=work + "/board",
               DSZLOG=work + "/board/dszlog.txt")
    door = subprocess.Popen([pelko, cfg], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env=env, start_new_session=True)
    sock, _ = lst.accept()
    lst.close()
    state = {"out": b"", "mark": 0, "carry": b""}

    def decode(data):
        # The door escapes only IAC during the transfer; its negotiation
        # (three-byte commands) comes at the start.
        if not telnet:
            return data
        data = state["carry"] + data
        state["carry"] = b""
        out = bytearray()
        i = 0
        while True:
            j = data.find(IAC, i)
            if j < 0:
                out += data[i:]
                return bytes(out)
            out += data[i:j]
            if j + 1 >= len(data) or (data[j + 1] in (251, 252, 253, 254) and j + 2 >= len(data)):
                state["carry"] = data[j:]
                return bytes(out)
            if data[j + 1] == 255:
                out += IAC
                i = j + 2
            elif data[j + 1] in (251, 252, 253, 254):
                i = j + 3
            else:
                i = j + 2

    def encode(data):
        return data.replace(IAC, IAC + IAC) if telnet else data

    def wait_for(*texts, timeout=120):
        end = time.time() + timeout
        while True:
            out, mark = state["out"], state["mark"]
            hits = [(out.find(t, mark), t) for t in texts if out.find(t, mark) >= 0]
            if hits:
                at, t = min(hits)
                state["mark"] = at + len(t)
                return t
            r, _, _ = select.select([sock], [], [], max(0, end - time.time()))
            if not r:
                sys.exit("timed out waiting for %r" % (texts,))
            state["out"] += decode(sock.recv(65536))

    def typed(s):
        time.sleep(0.2)
        sock.sendall(s)

    if telnet:
        # What a telnet client answers to the door's offer.
        sock.sendall(b"\xff\xfd\x01\xff\xfd\x03\xff\xfd\x00\xff\xfb\x00")
    while wait_for(b"Press RETURN to continue", b"More: (Y)", b"Pelko Command? ") != b"Pelko Command? ":
        typed(b"\r")
    typed(b"d big.zip\r")
    start = time.time()
    wait_for(b"(Enter = Continue)? ")
    typed(b"\r")
    wait_for(b"download procedure now (several ^X`s to abort) ...")
    a, b = socket.socketpair()
    rz = subprocess.Popen(["rz", "-q"], cwd=caller, stdin=b.fileno(), stdout=b.fileno(),
                          stderr=subprocess.DEVNULL)
    b.close()
    tail = b""
    stop = b"Checking file transfer results"
    rlist = [sock, a]
    while True:
        r, _, _ = select.select(rlist, [], [], 300)
        if not r:
            sys.exit("transfer stalled")
        if a in r:
            data = a.recv(65536)
            if data:
                sock.sendall(encode(data))
            else:
                rlist.remove(a)
        if sock in r:
            data = decode(sock.recv(262144))
            tail += data
            if stop in tail:
                state["out"] += tail[tail.find(stop):]
                break
            tail = tail[-len(stop):]
            try:
                a.sendall(data)
            except OSError:
                pass  # rz has ended; the door's report is still to come
    rz.kill()
    rz.wait()
    wait_for(b"Pelko Command? ", timeout=300)
    took = time.time() - start - 0.2
    typed(b"g\r")
    door.wait(timeout=60)
    sock.close()
    return took

print("%.3f" % one(mode == "telnet"))
PY
  bench_same "$work/caller/BIG.ZIP" "$1"
}

# The rounds alternate, and each line's best counts.
raw="" tel="" raw_all="" tel_all=""
for _ in $(seq "$rounds"); do
  t=$(call raw)
  raw=$(bench_best "$raw" "$t")
  raw_all="$raw_all $t"
  t=$(call telnet)
  tel=$(bench_best "$tel" "$t")
  tel_all="$tel_all $t"
done
echo "ZModem download of $mb MB through the door, best of $rounds:"
printf '  raw tcp:     %7.3f s   (%s)\n' "$raw" "${raw_all# }"
printf '  telnet:tcp:  %7.3f s   (%s)\n' "$tel" "${tel_all# }"
printf '  ratio:       %7.2f\n' "$(bench_ratio "$tel" "$raw")"
printf "  ratio without the door's fixed 2-second pause after DSZ: %.2f\n" \
  "$(bench_ratio "($tel - 2)" "($raw - 2)")"
