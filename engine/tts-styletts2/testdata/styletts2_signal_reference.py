#!/usr/bin/env python3
"""Writes styletts2_signal_reference.txt: log-mel values of two small integer-built signals, the
first Gaussian draws of the seeded noise source and two Karras schedules, computed in plain Python
(double precision; the window and filter weights rounded to float32) with a radix-2 FFT.

Run: python3 styletts2_signal_reference.py > styletts2_signal_reference.txt
"""
import cmath
import math
import struct


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


N_FFT, WIN, HOP, N_MELS, FILTER_SR = 2048, 1200, 300, 80, 16000
MEAN, STD, EPS = -4.0, 4.0, f32(1e-5)


def signal(n):
    # Exact in float32: small integers over powers of two.
    return [((i * 7) % 96 - 48) / 128.0 + ((i * i * 13 + 5) % 257 - 128) / 1024.0 for i in range(n)]


def hann(win, n_fft):
    w = [0.0] * n_fft
    off = (n_fft - win) // 2
    for i in range(win):
        w[off + i] = f32(0.5 * (1.0 - math.cos(2.0 * math.pi * i / win)))
    return w


def mel_of(hz):
    return 2595.0 * math.log10(1.0 + hz / 700.0)


def hz_of(mel):
    return 700.0 * (10.0 ** (mel / 2595.0) - 1.0)


def filterbank(n_mels, n_fft, sr, fmin, fmax):
    bins = n_fft // 2 + 1
    freqs = [k * (sr / n_fft) for k in range(bins)]
    lo, hi = mel_of(fmin), mel_of(fmax)
    edges = [hz_of(lo + (i / (n_mels + 1)) * (hi - lo)) for i in range(n_mels + 2)]
    bank = []
    for m in range(n_mels):
        left, centre, right = edges[m], edges[m + 1], edges[m + 2]
        row = [0.0] * bins
        for k, f in enumerate(freqs):
            if f < left or f > right:
                continue
            if f <= centre:
                w = (f - left) / (centre - left) if centre - left > 0 else 0.0
            else:
                w = (right - f) / (right - centre) if right - centre > 0 else 0.0
            row[k] = f32(w) if w > 0 else 0.0
        bank.append(row)
    return bank


def pad(audio, p):
    n = len(audio)
    if p == 0:
        return list(audio)
    if n == 0:
        return [0.0] * (2 * p)
    left = [audio[min(p - i, n - 1)] for i in range(p)]
    right = [audio[max(n - 2 - j, 0)] for j in range(p)]
    return left + list(audio) + right


def fft(x):
    n = len(x)
    if n == 1:
        return [complex(x[0])]
    even, odd = fft(x[0::2]), fft(x[1::2])
    out = [0j] * n
    for k in range(n // 2):
        t = cmath.exp(-2j * math.pi * k / n) * odd[k]
        out[k], out[k + n // 2] = even[k] + t, even[k] - t
    return out


def log_mel(audio):
    w = hann(WIN, N_FFT)
    bank = filterbank(N_MELS, N_FFT, FILTER_SR, 0.0, FILTER_SR / 2)
    padded = pad(audio, N_FFT // 2)
    frames = (len(padded) - N_FFT) // HOP + 1
    out = [[0.0] * frames for _ in range(N_MELS)]
    for t in range(frames):
        spectrum = fft([padded[t * HOP + j] * w[j] for j in range(N_FFT)])
        power = [abs(spectrum[k]) ** 2 for k in range(N_FFT // 2 + 1)]
        for m in range(N_MELS):
            e = sum(a * b for a, b in zip(bank[m], power))
            out[m][t] = (math.log(e + EPS) - MEAN) / STD
    return frames, out


MASK = (1 << 64) - 1


def gaussians(seed, count):
    state = seed if seed != 0 else 0xDEADBEEFCAFEBABE

    def uniform():
        nonlocal state
        state = (state + 0x9E3779B97F4A7C15) & MASK
        z = state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        z ^= z >> 31
        u = (z >> 11) * 2.0 ** -53
        return u if u != 0.0 else 2.2250738585072014e-308

    values = []
    for _ in range(count):
        u1 = uniform()
        u2 = uniform()
        values.append(f32(math.sqrt(-2.0 * math.log(u1)) * math.cos(2.0 * math.pi * u2)))
    return values


def karras(n, smin, smax, rho):
    a, b = smax ** (1.0 / rho), smin ** (1.0 / rho)
    return [(a + (i / (n - 1)) * (b - a)) ** rho for i in range(n)] + [0.0]


def main():
    print("# written by styletts2_signal_reference.py")
    for n in (1500, 500):
        frames, rows = log_mel(signal(n))
        print("mel", n, frames)
        for row in rows:
            print(" ".join(repr(v) for v in row))
    for seed in (1, 0, 42):
        values = gaussians(seed, 8)
        print("noise", seed, len(values))
        print(" ".join(repr(v) for v in values))
    for steps in (5, 2):
        values = karras(steps, 0.0001, 3.0, 9.0)
        print("karras", steps, len(values))
        print(" ".join(repr(v) for v in values))


if __name__ == "__main__":
    main()
