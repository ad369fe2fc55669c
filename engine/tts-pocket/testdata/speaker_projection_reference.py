#!/usr/bin/env python3
"""Reference for the speaker projection, in double precision from the definition:
latent[t][k] = sum_i rows[t][i] * pinv[i][k]; out[t][j] = sum_k latent[t][k] * target[j][k].

  speaker_projection_reference.py ROWS PINV TARGET   (little-endian float32 files; pinv and
                                                      target are 1024 x 32, row-major)
prints the frames x 1024 results, one per line.
"""
import struct
import sys


def floats(path):
    data = open(path, "rb").read()
    return struct.unpack("<%df" % (len(data) // 4), data)


rows, pinv, target = (floats(p) for p in sys.argv[1:4])
width, latent_width = 1024, 32
frames = len(rows) // width
out = []
for t in range(frames):
    row = rows[t * width:(t + 1) * width]
    latent = [sum(row[i] * pinv[i * latent_width + k] for i in range(width)) for k in range(latent_width)]
    for j in range(width):
        weights = target[j * latent_width:(j + 1) * latent_width]
        out.append(sum(latent[k] * weights[k] for k in range(latent_width)))
print("\n".join(repr(v) for v in out))
