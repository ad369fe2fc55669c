#!/usr/bin/env python3
"""Reference integrate-and-fire sums, written on its own from the algorithm's description:
threshold 1, a tail step of weight 0.45 on a zero frame, one firing at most per step, every sum
rounded to single precision. Prints cif_reference.json (run: python3 cif_reference.py > cif_reference.json)."""
import json
import struct


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def cif(frames, alphas):
    dim = len(frames[0]) if frames else 512
    acc = [0.0] * dim
    integral = 0.0
    embeddings, positions = [], []
    for t in range(len(frames) + 1):
        if t < len(frames):
            a, h = f32(alphas[t]), [f32(v) for v in frames[t]]
        else:
            a, h = f32(0.45), [0.0] * dim
        integral = f32(integral + a)
        if integral < 1.0:
            acc = [f32(acc[d] + f32(h[d] * a)) for d in range(dim)]
            continue
        integral = f32(integral - 1.0)
        r = integral
        w = f32(a - r)
        acc = [f32(acc[d] + f32(h[d] * w)) for d in range(dim)]
        embeddings.append(acc)
        positions.append(t)
        acc = [f32(h[d] * r) for d in range(dim)]
    return embeddings, positions


CASES = [
    ("three frames of one value", [[1.0], [2.0], [4.0]], [0.6, 0.6, 0.6]),
    ("one heavy frame fires twice", [[1.0, -1.0], [3.0, 0.5], [2.0, 2.0]], [2.5, 0.1, 0.1]),
    ("uneven weights over two values",
     [[0.5, 1.0], [1.5, -2.0], [2.5, 0.25], [-1.0, 4.0], [3.0, 3.0], [0.75, -0.5], [2.0, 1.0], [1.25, 0.0]],
     [0.3, 0.7, 0.45, 0.9, 0.2, 0.35, 1.3, 0.05]),
    ("nothing fires", [[1.0], [1.0]], [0.2, 0.2]),
]

out = []
for name, frames, alphas in CASES:
    embeddings, positions = cif(frames, alphas)
    out.append({"name": name, "frames": frames, "alphas": alphas, "embeddings": embeddings, "positions": positions})
print(json.dumps(out, indent=1))
