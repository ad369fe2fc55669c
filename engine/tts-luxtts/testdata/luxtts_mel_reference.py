#!/usr/bin/env python3
"""Writes luxtts_mel_reference.txt: log-mel frames of two short deterministic signals, computed
in double precision with a plain DFT, apart from the extractor's own code.

Format: for each case a line "signal <n>" then n samples (exact single-precision values), then a
line "frames <count>" and one line of 100 log-mel values per frame.
"""
import cmath
import math
import struct

N_FFT = 1024
HOP = 256
N_MELS = 100
RATE = 24000
BINS = N_FFT // 2 + 1
FLOOR = 1e-7


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


TWO_PI = f32(6.283185)
WINDOW = [0.5 * (1.0 - math.cos(i * TWO_PI / N_FFT)) for i in range(N_FFT)]


def filterbank():
    fmax = RATE * 0.5
    mel_max = 2595.0 * math.log10(fmax / 700.0 + 1.0)
    hz = [(10.0 ** ((i * mel_max / (N_MELS + 1)) / 2595.0) - 1.0) * 700.0 for i in range(N_MELS + 2)]
    bank = []
    for b in range(N_MELS):
        row = []
        for k in range(BINS):
            f = k * fmax / (N_FFT // 2)
            up = (f - hz[b]) / (hz[b + 1] - hz[b])
            down = (hz[b + 2] - f) / (hz[b + 2] - hz[b + 1])
            w = min(up, down)
            row.append(w if w >= 0.0 else 0.0)
        bank.append(row)
    return bank


BANK = filterbank()
TWIDDLE = [cmath.exp(-2j * math.pi * m / N_FFT) for m in range(N_FFT)]


def pad(a):
    n = len(a)
    left = [a[min(512 - i, n - 1)] for i in range(512)]
    right = [a[max(n - 2 - i, 0)] for i in range(512)]
    return left + list(a) + right


def log_mel(a):
    p = pad(a)
    frames = (len(a) + HOP // 2) // HOP
    out = []
    for fr in range(frames):
        seg = [p[fr * HOP + i] * WINDOW[i] for i in range(N_FFT)]
        mags = []
        for k in range(BINS):
            acc = 0j
            for i in range(N_FFT):
                acc += seg[i] * TWIDDLE[(k * i) % N_FFT]
            mags.append(abs(acc))
        row = []
        for b in range(N_MELS):
            v = sum(BANK[b][k] * mags[k] for k in range(BINS))
            row.append(math.log(max(v, FLOOR)))
        out.append(row)
    return out


def signal(n, seed):
    # Two tones under a linear congruential noise, so every band has energy.
    state = seed
    out = []
    for i in range(n):
        state = (state * 1103515245 + 12345) % (1 << 31)
        noise = state / float(1 << 31) - 0.5
        t = i / RATE
        v = 0.4 * math.sin(2 * math.pi * 220 * t) + 0.2 * math.sin(2 * math.pi * 3100 * t) + 0.1 * noise
        out.append(f32(v))
    return out


def main():
    lines = []
    for n, seed in ((700, 7), (200, 11)):
        a = signal(n, seed)
        lines.append("signal %d" % n)
        lines.extend(repr(v) for v in a)
        rows = log_mel(a)
        lines.append("frames %d" % len(rows))
        lines.extend(" ".join("%.9g" % v for v in row) for row in rows)
    with open(__file__.replace(".py", ".txt"), "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
