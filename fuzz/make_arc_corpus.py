#!/usr/bin/env python3
"""Remakes the seed corpus of the ARC fuzz targets from the checked-in
fixtures (src/archive/testdata/*.arc).

corpus/arc/header/ and corpus/arc/copy/: whole archives, one of them with
members of the old crunch methods made by the encoder below. corpus/arc/decode/: one member
each, a method byte followed by the member's packed data.
"""
import os, struct

here = os.path.dirname(os.path.abspath(__file__))
testdata = os.path.join(here, "..", "src", "archive", "testdata")
out_header = os.path.join(here, "corpus", "arc", "header")
out_decode = os.path.join(here, "corpus", "arc", "decode")
out_copy = os.path.join(here, "corpus", "arc", "copy")


def members(archive):
    i = 0
    while i + 2 <= len(archive) and archive[i] == 0x1A and archive[i + 1] != 0:
        method = archive[i + 1]
        hlen = 25 if method == 1 else 29
        name = archive[i + 2:i + 15].split(b"\0")[0].decode()
        size = struct.unpack_from("<i", archive, i + 15)[0]
        yield method, name, archive[i + hlen:i + hlen + size]
        i += hlen + size


def chash(pred, foll, new):
    s = (pred + foll) & 0xFFFF
    if new:
        return (s * 15073) & 0xFFF
    x = s | 0x800
    return ((x * x) >> 6) & 0xFFF


def crunch12(data, new):
    used, nxt, pred, foll = [False] * 4096, [0] * 4096, [0] * 4096, [0] * 4096

    def add(p, f):
        h = chash(p, f, new)
        if used[h]:
            e = h
            while nxt[e]:
                e = nxt[e]
            s = (e + 101) & 0xFFF
            while used[s]:
                s = (s + 1) & 0xFFF
            nxt[e] = s
            h = s
        used[h], nxt[h], pred[h], foll[h] = True, 0, p, f

    def find(p, f):
        e = chash(p, f, new)
        if not used[e]:
            return -1
        while True:
            if used[e] and pred[e] == p and foll[e] == f:
                return e
            if nxt[e] == 0:
                return -1
            e = nxt[e]

    for c in range(256):
        add(0xFFFF, c)
    codes, left = [], 3840
    if data:
        w = find(0xFFFF, data[0])
        for c in data[1:]:
            wc = find(w, c)
            if wc >= 0:
                w = wc
                continue
            codes.append(w)
            if left:
                add(w, c)
                left -= 1
            w = find(0xFFFF, c)
        codes.append(w)
    o = bytearray()
    for i in range(0, len(codes), 2):
        a = codes[i]
        o.append(a >> 4)
        if i + 1 < len(codes):
            b = codes[i + 1]
            o += bytes([((a & 0xF) << 4) | (b >> 8), b & 0xFF])
        else:
            o.append((a & 0xF) << 4)
    return bytes(o)


def crc16(data):
    crc = 0
    for c in data:
        crc ^= c
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def entry(method, name, packed, original):
    h = bytes([0x1A, method]) + name.encode().ljust(13, b"\0")
    h += struct.pack("<iHHH", len(packed), 0x1965, 0x48A0, crc16(original))
    if method != 1:
        h += struct.pack("<i", len(original))
    return h + packed


os.makedirs(out_header, exist_ok=True)
os.makedirs(out_decode, exist_ok=True)
os.makedirs(out_copy, exist_ok=True)
old = b""
# No 0x90 and no runs of three, so the same packed bytes serve 5, 6 and 7.
text = b"The quick brown fox jumps over the lazy dog.\r\n" * 8 + b"ABABABABA"
for method, new in ((5, False), (6, False), (7, True)):
    packed = crunch12(text, new)
    old += entry(method, "OLD%d.TXT" % method, packed, text)
    open(os.path.join(out_decode, "m%d-old.bin" % method), "wb").write(bytes([method - 1]) + packed)
old += entry(1, "SHORT.TXT", b"short header", b"short header") + b"\x1a\x00"
for out in (out_header, out_copy):
    open(os.path.join(out, "old.arc"), "wb").write(old)
for arc in ("small.arc", "squash.arc"):
    data = open(os.path.join(testdata, arc), "rb").read()
    for out in (out_header, out_copy):
        open(os.path.join(out, arc), "wb").write(data)
    for method, name, packed in members(data):
        if 0 < len(packed) <= 1024:
            seed = bytes([method - 1]) + packed
            open(os.path.join(out_decode, "m%d-%s-%s" % (method, arc[:-4], name)), "wb").write(seed)
