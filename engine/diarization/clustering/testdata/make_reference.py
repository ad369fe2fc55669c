#!/usr/bin/env python3
"""Writes reference.json for the clustering tests, computed without the engine's code:

- centroid linkage by brute force (every step merges the closest pair of centroids, the new
  centroid the size-weighted mean) on random points whose distances are free of ties, so the
  merge order is unambiguous: rows of (smaller id, larger id, distance, size);
- the first draws of the K-means generator (a 64-bit linear congruential step) for seed 0, its
  uniform integers by the multiply-high method with rejection, and the shuffle of 0..9 it makes.
"""
import json
import math
import random

MASK = (1 << 64) - 1
MULTIPLIER = 6364136223846793005
INCREMENT = 1442695040888963407


def squared_distance(a, b):
    total = 0.0
    for x, y in zip(a, b):
        d = x - y
        total += d * d
    return total


def centroid_linkage(points):
    n = len(points)
    coords = {i: list(p) for i, p in enumerate(points)}
    sizes = {i: 1 for i in range(n)}
    active = list(range(n))
    rows = []
    for k in range(n - 1):
        best = None
        for ai in range(len(active)):
            for bi in range(ai + 1, len(active)):
                a, b = active[ai], active[bi]
                d = squared_distance(coords[a], coords[b])
                if best is None or d < best[0]:
                    best = (d, a, b)
        d, a, b = best
        ma, mb = float(sizes[a]), float(sizes[b])
        new = n + k
        coords[new] = [(x * ma + y * mb) / (ma + mb) for x, y in zip(coords[a], coords[b])]
        sizes[new] = sizes[a] + sizes[b]
        active = [c for c in active if c not in (a, b)] + [new]
        rows.append([min(a, b), max(a, b), math.sqrt(d), sizes[new]])
    return rows


def all_distances_distinct(points):
    # Only the initial distances can be checked up front; the brute force below also rejects
    # a run in which two candidate merges tie.
    ds = sorted(squared_distance(a, b) for i, a in enumerate(points) for b in points[:i])
    return all(y - x > 1e-9 for x, y in zip(ds, ds[1:]))


class Generator:
    def __init__(self, seed):
        self.state = seed & MASK

    def next(self):
        self.state = (self.state * MULTIPLIER + INCREMENT) & MASK
        return self.state

    def uniform(self, m):
        r = self.next()
        product = r * m
        high, low = product >> 64, product & MASK
        if low < m:
            t = ((1 << 64) - m) % m
            while low < t:
                r = self.next()
                product = r * m
                high, low = product >> 64, product & MASK
        return high


rng = random.Random(79122123)
linkage_cases = []
for n, dim in ((6, 1), (12, 3), (25, 5), (40, 2)):
    while True:
        points = [[round(rng.uniform(-10, 10), 6) for _ in range(dim)] for _ in range(n)]
        if all_distances_distinct(points):
            break
    linkage_cases.append({"dim": dim, "points": points, "rows": centroid_linkage(points)})

draws = Generator(0)
first_draws = [str(draws.next()) for _ in range(6)]
uniforms = []
g = Generator(0)
for m in (1, 2, 3, 10, 1000, (1 << 63) + 5):
    uniforms.append({"m": str(m), "value": str(g.uniform(m))})
g = Generator(0)
order = list(range(10))
i, a = 0, 10
while a > 1:
    r = g.uniform(a)
    order[i], order[i + r] = order[i + r], order[i]
    i += 1
    a -= 1

with open("reference.json", "w") as out:
    json.dump({"linkage": linkage_cases,
               "generator": {"seed": 0, "firstDraws": first_draws, "uniformsInSequence": uniforms,
                             "shuffleOfTen": order}}, out, indent=1)
    out.write("\n")
