#!/usr/bin/env python3
"""Compares LMMS's render through the plug-in with our renderer's on LMMS's dry render.

compare.py <dry.wav> <effect.wav> <reference.wav>: 32-bit float stereo WAV files. The effect
render must equal the reference but for the dither (their noise generators are seeded apart), and
must clearly differ from the dry render. Exits 0 when both hold.

compare.py --complete <file.wav>: exits 0 when the file was closed properly, its header's sizes
being those of the file; a writer that dies first leaves them unset.
"""
import math
import struct
import sys


def samples(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        sys.exit(f"{path}: not a WAV file")
    pos, fmt, body = 12, None, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        chunk = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", chunk)
        elif tag == b"data":
            body = chunk
        pos += 8 + size + (size & 1)
    if fmt is None or body is None:
        sys.exit(f"{path}: no format or no data chunk")
    code, channels, bits = fmt[0], fmt[1], fmt[5]
    if code == 0xFFFE:
        code = struct.unpack_from("<H", data, data.find(b"fmt ") + 8 + 24)[0]
    if code != 3 or bits != 32 or channels != 2:
        sys.exit(f"{path}: not 32-bit float stereo (format {code}, {bits} bits, {channels} channels)")
    return struct.unpack(f"<{len(body) // 4}f", body[: len(body) // 4 * 4])


def rms(a, b, n):
    return math.sqrt(sum((a[i] - b[i]) ** 2 for i in range(n)) / n)


def complete(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 12 or data[:4] != b"RIFF" or struct.unpack_from("<I", data, 4)[0] + 8 != len(data):
        return False
    pos = 12
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        if tag == b"data":
            return size > 0 and pos + 8 + size <= len(data)
        pos += 8 + size + (size & 1)
    return False


if sys.argv[1] == "--complete":
    sys.exit(0 if complete(sys.argv[2]) else 1)

dry, effect, reference = (samples(p) for p in sys.argv[1:4])
n = min(len(dry), len(effect), len(reference))
level = math.sqrt(sum(x * x for x in dry[:n]) / n)
off_reference = rms(effect, reference, n)
off_dry = rms(effect, dry, n)
print(f"{n // 2} frames; dry RMS {level:.3g}; effect against our renderer RMS {off_reference:.3g}, "
      f"against dry RMS {off_dry:.3g}")
ok = True
if level < 0.01:
    print("FAIL: the dry render is nearly silent")
    ok = False
# The dither moves a float output by about one unit in its last place: 1e-7 of the level.
if not off_reference <= 1e-6 * level:
    print("FAIL: the effect render is not our renderer's output within the dither")
    ok = False
if not off_dry >= 0.05 * level:
    print("FAIL: the effect render barely differs from the dry render")
    ok = False
sys.exit(0 if ok else 1)
