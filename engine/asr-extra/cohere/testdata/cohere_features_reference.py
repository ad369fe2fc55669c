#!/usr/bin/env python3
"""Reference log-mel features of the Cohere front end, from its formulas, in double precision.

Plain Python with a naive DFT, independent of the C++ code. Regenerate the fixture with
    python3 cohere_features_reference.py > cohere_features_reference.txt
"""
import math

SAMPLE_RATE = 16000
WIN_LENGTH = 400
HOP = 160
N_MELS = 40
F_MIN = 0.0
F_MAX = 8000.0
PREEMPH = 0.97
MAG_POWER = 2.0
LOG_GUARD = 2.0 ** -24
CMVN_EPS = 1e-5


def hz_to_mel(f):
    return 15.0 + math.log(f / 1000.0) / 0.068751775 if f >= 1000.0 else f / 66.666664


def mel_to_hz(m):
    return 1000.0 * math.exp((m - 15.0) * 0.068751775) if m >= 15.0 else 66.666664 * m


def fft_size(win):
    n = 1
    while n < win:
        n *= 2
    return n


def padded_window(win, n_fft):
    w = [0.0] * win
    if win >= 2:
        w = [0.5 * (1.0 - math.cos(6.283185 * i / (win - 1))) for i in range(win)]
    if win >= n_fft:
        return w
    out = [0.0] * n_fft
    off = (n_fft - win) // 2
    out[off:off + win] = w
    return out


def filter_bank(n_fft):
    bins = n_fft // 2 + 1
    freqs = [k * SAMPLE_RATE / n_fft for k in range(bins)]
    lo, hi = hz_to_mel(F_MIN), hz_to_mel(F_MAX)
    edges = [mel_to_hz(lo + i * (hi - lo) / (N_MELS + 1)) for i in range(N_MELS + 2)]
    bank = []
    for m in range(N_MELS):
        lower, centre, upper = edges[m], edges[m + 1], edges[m + 2]
        scale = 2e10 if upper - lower <= 1e-10 else 2.0 / (upper - lower)
        row = [0.0] * bins
        for k, f in enumerate(freqs):
            if lower <= f <= upper:
                if f <= centre:
                    wgt = (f - lower) / max(centre - lower, 1e-10)
                else:
                    wgt = (upper - f) / max(upper - centre, 1e-10)
                row[k] = wgt * scale
        bank.append(row)
    return bank


def features(x):
    n_fft = fft_size(WIN_LENGTH)
    window = padded_window(WIN_LENGTH, n_fft)
    bank = filter_bank(n_fft)
    n = len(x)
    valid = n // HOP
    y = list(x)
    if PREEMPH != 0 and n >= 2:
        y = [x[0]] + [x[i] - PREEMPH * x[i - 1] for i in range(1, n)]
    half = n_fft // 2
    padded = [0.0] * half + y + [0.0] * half
    frames = (len(padded) - n_fft) // HOP + 1
    bins = n_fft // 2 + 1
    cos_t = [math.cos(2 * math.pi * j / n_fft) for j in range(n_fft)]
    sin_t = [math.sin(2 * math.pi * j / n_fft) for j in range(n_fft)]
    logmel = [[0.0] * frames for _ in range(N_MELS)]
    for t in range(frames):
        seg = [padded[t * HOP + j] * window[j] for j in range(n_fft)]
        magnitudes = []
        for k in range(bins):
            re = im = 0.0
            for j, v in enumerate(seg):
                idx = (k * j) % n_fft
                re += v * cos_t[idx]
                im -= v * sin_t[idx]
            magnitudes.append(math.hypot(re, im) ** MAG_POWER)
        for m in range(N_MELS):
            e = sum(bank[m][k] * magnitudes[k] for k in range(bins))
            logmel[m][t] = math.log(e + LOG_GUARD)
    for m in range(N_MELS):
        row = logmel[m]
        if valid >= 2:
            mu = sum(row[:valid]) / valid
            sd = math.sqrt(sum((v - mu) ** 2 for v in row[:valid]) / (valid - 1))
            if math.isinf(sd) or math.isnan(sd):
                sd = 0.0
            for t in range(valid):
                row[t] = (row[t] - mu) / (sd + CMVN_EPS)
        for t in range(valid, frames):
            row[t] = 0.0
    return valid, frames, logmel


def signal(count):
    # Two tones under a little noise, quantised to 1/8192 so both sides read the same samples.
    state = 12345
    out = []
    for i in range(count):
        state = (1103515245 * state + 12345) % 2 ** 31
        noise = (state / 2 ** 31 - 0.5) * 0.1
        v = 0.4 * math.sin(2 * math.pi * 220 * i / SAMPLE_RATE)
        v += 0.2 * math.sin(2 * math.pi * 1330 * i / SAMPLE_RATE + 0.5) + noise
        out.append(round(v * 8192) / 8192)
    return out


def main():
    print("# Cohere log-mel reference; regenerate with cohere_features_reference.py")
    print("config", SAMPLE_RATE, WIN_LENGTH, HOP, N_MELS, repr(F_MIN), repr(F_MAX), repr(PREEMPH),
          repr(MAG_POWER), repr(LOG_GUARD), repr(CMVN_EPS))
    for name, count in (("normalised", 2000), ("raw", 200)):
        x = signal(count)
        valid, frames, logmel = features(x)
        print("case", name, count, valid, frames)
        print("samples", " ".join(repr(v) for v in x))
        for row in logmel:
            print("band", " ".join(repr(v) for v in row))


if __name__ == "__main__":
    main()
