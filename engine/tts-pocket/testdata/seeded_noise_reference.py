#!/usr/bin/env python3
"""Reference for the sampling generator and its noise, written from the published algorithms
(SplitMix64, xoshiro256**, Lemire's bounded draw, Box-Muller) with plain integers and
float32 rounding after every step.

  seeded_noise_reference.py outputs COUNT SEED...   -> per seed the state words, then COUNT
                                                       outputs (hex)
  seeded_noise_reference.py noise SEED TEMP CALLS   -> per call 32 float32 bit patterns (hex),
                                                       then the final state and the rejections
"""
import math
import struct
import sys

MASK = (1 << 64) - 1


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def f32_bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def rotl(x, k):
    return ((x << k) | (x >> (64 - k))) & MASK


class Xoshiro:
    def __init__(self, seed):
        z = seed & MASK
        self.s = []
        for _ in range(4):
            z = (z + 0x9E3779B97F4A7C15) & MASK
            m = z
            m = ((m ^ (m >> 30)) * 0xBF58476D1CE4E5B9) & MASK
            m = ((m ^ (m >> 27)) * 0x94D049BB133111EB) & MASK
            self.s.append(m ^ (m >> 31))
        self.rejections = 0

    def next(self):
        s = self.s
        result = (rotl((s[1] * 5) & MASK, 7) * 9) & MASK
        t = (s[1] << 17) & MASK
        s[2] ^= s[0]
        s[3] ^= s[1]
        s[1] ^= s[2]
        s[0] ^= s[3]
        s[2] ^= t
        s[3] = rotl(s[3], 45)
        return result

    def bounded(self, bound):
        m = (self.next() & 0xFFFFFFFF) * bound
        if (m & 0xFFFFFFFF) < bound:
            t = ((1 << 32) - bound) % bound
            while (m & 0xFFFFFFFF) < t:
                self.rejections += 1
                m = (self.next() & 0xFFFFFFFF) * bound
        return m >> 32


def noise(rng, temperature):
    spread = f32(math.sqrt(f32(temperature)))
    two_pi = struct.unpack("<f", struct.pack("<I", 0x40C90FDA))[0]
    values = []
    for _ in range(32):
        a = rng.bounded((1 << 24) + 1)
        b = rng.bounded((1 << 24) + 1)
        u1 = f32(f32(a * 2.0 ** -24) + 2.0 ** -149)
        u2 = f32(b * 2.0 ** -24)
        radius = f32(math.sqrt(f32(-2.0 * f32(math.log(u1)))))
        angle = f32(math.cos(f32(two_pi * u2)))
        values.append(f32(f32(radius * angle) * spread))
    return values


def main():
    if sys.argv[1] == "outputs":
        for seed in sys.argv[3:]:
            rng = Xoshiro(int(seed, 0))
            words = ["%016X" % w for w in rng.s]
            words += ["%016X" % rng.next() for _ in range(int(sys.argv[2]))]
            print(" ".join(words))
    else:
        rng = Xoshiro(int(sys.argv[2], 0))
        for _ in range(int(sys.argv[4])):
            print(" ".join("%08X" % f32_bits(v) for v in noise(rng, float(sys.argv[3]))))
        print(" ".join("%016X" % w for w in rng.s), rng.rejections)


main()
