#!/usr/bin/env python3
"""Remakes the checked-in ARC fixtures with Debian's arc (5.21).

The files are the small set of FixtureFiles() in ../arc_testing.h, made
here the same way: small.arc lets arc choose (stored, packed, squeezed,
crunched); squash.arc is made with `arc aq`.
"""
import os, subprocess, sys, tempfile

def files():
    x = 1
    def nxt():
        nonlocal x
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        return x
    f = []
    f.append(("NUMS.TXT", b"".join(b"%d\r\n" % i for i in range(1, 301))))
    f.append(("RAND.BIN", bytes(nxt() & 0xFF for _ in range(300))))
    f.append(("RUNS.TXT", b"A" * 5000 + b"B" * 3000 + b"\n"))
    f.append(("PK1.TXT", b"x" + b"A" * 31 + b"y"))
    sq = [0x90, 1, 2, 3, 0x90, 0]
    f.append(("SQ1.BIN", bytes(sq[nxt() % 6] for _ in range(400))))
    f.append(("TINY.TXT", b"hi"))
    f.append(("EMPTY.TXT", b""))
    return f

here = os.path.dirname(os.path.abspath(__file__))
with tempfile.TemporaryDirectory() as d:
    names = []
    for name, data in files():
        open(os.path.join(d, name), "wb").write(data)
        names.append(name)
    for arc, cmd in (("small.arc", "a"), ("squash.arc", "aq")):
        subprocess.run(["arc", cmd, "OUT.ARC"] + names, cwd=d, check=True,
                       stdout=subprocess.DEVNULL)
        os.replace(os.path.join(d, "OUT.ARC"), os.path.join(here, arc))
