#!/usr/bin/env python3
"""Compares two stereo 32-bit float WAV files frame by frame over whole blocks.

compare.py A.wav B.wav --block N [--skip FRAMES] [--tolerance T]
Prints the largest difference; fails when it exceeds the tolerance (0: bit for bit), when either
file is not 32-bit float stereo, or when A holds no whole block past the skipped frames.
"""
import argparse
import struct
import sys


def samples(path):
    data = open(path, 'rb').read()
    if data[:4] not in (b'RIFF', b'RF64') or data[8:12] != b'WAVE':
        sys.exit(f'{path}: not a WAV file')
    at, fmt, body = 12, None, None
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack('<I', data[at + 4:at + 8])[0]
        if tag == b'fmt ':
            fmt = struct.unpack('<HHIIHH', data[at + 8:at + 24])
        elif tag == b'data':
            body = data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    if fmt is None or body is None:
        sys.exit(f'{path}: no fmt or data chunk')
    tag, channels, _, _, _, bits = fmt
    if tag not in (3, 0xFFFE) or bits != 32 or channels != 2:
        sys.exit(f'{path}: not stereo 32-bit float (format {tag}, {channels} channels, {bits} bits)')
    count = len(body) // 4
    return struct.unpack(f'<{count}f', body[:count * 4])


def main():
    p = argparse.ArgumentParser()
    p.add_argument('a')
    p.add_argument('b')
    p.add_argument('--block', type=int, required=True)
    p.add_argument('--skip', type=int, default=0)
    p.add_argument('--tolerance', type=float, default=0.0)
    o = p.parse_args()
    a, b = samples(o.a), samples(o.b)
    frames = min(len(a), len(b)) // 2
    end = frames // o.block * o.block
    if end <= o.skip:
        sys.exit(f'no whole block of {o.block} frames past frame {o.skip}')
    worst, where = 0.0, -1
    for i in range(2 * o.skip, 2 * end):
        d = abs(a[i] - b[i])
        if d > worst:
            worst, where = d, i // 2
    print(f'{o.a} vs {o.b}: frames {o.skip} to {end}, largest difference {worst:.3g}'
          + (f' at frame {where}' if where >= 0 else ''))
    if worst > o.tolerance:
        sys.exit(f'difference above {o.tolerance:g}')


main()
