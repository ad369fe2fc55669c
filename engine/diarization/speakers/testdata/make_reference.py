#!/usr/bin/env python3
"""Writes reference.json: 256-value embeddings with their cosine distances and
normalised means, computed in double precision without the engine's code.
Inputs are multiples of 1/256 so they are exact as 32-bit floats."""
import json
import math
import random

DIM = 256
rng = random.Random(20261230)


def vector(scale):
    return [rng.randint(-512, 512) * scale / 256.0 for _ in range(DIM)]


def cosine_distance(a, b):
    dot = sum(x * y for x, y in zip(a, b))
    na = math.sqrt(sum(x * x for x in a))
    nb = math.sqrt(sum(y * y for y in b))
    sim = max(-1.0, min(1.0, dot / (na * nb)))
    return 1.0 - sim


def normalised_mean(vectors):
    mean = [sum(col) / len(vectors) for col in zip(*vectors)]
    n = math.sqrt(sum(x * x for x in mean))
    return [x / n for x in mean]


pairs = []
for scale in (1, 3, 1):
    a = vector(scale)
    b = vector(1)
    pairs.append({"a": a, "b": b, "distance": cosine_distance(a, b)})
# A correlated pair, so one distance lies well below 1.
a = vector(1)
b = [x + rng.randint(-64, 64) / 256.0 for x in a]
pairs.append({"a": a, "b": b, "distance": cosine_distance(a, b)})

means = []
for count in (2, 5):
    vs = [vector(1) for _ in range(count)]
    means.append({"vectors": vs, "normalisedMean": normalised_mean(vs)})

with open("reference.json", "w") as out:
    json.dump({"dimension": DIM, "cosine": pairs, "means": means}, out)
    out.write("\n")
