#!/usr/bin/env python3
"""Writes vbx_reference.json: VBx on two small Gaussian clouds, computed in plain
double precision from the update equations, without the engine's code.
Features are multiples of 1/1024 so they are exact in the JSON text."""
import json
import math
import random

LN_2PI = 1.8378770664093453
rng = random.Random(20261230)


def cloud(mean, spread, count):
    rows = []
    for _ in range(count):
        rows.append([round((m + rng.gauss(0.0, spread)) * 1024) / 1024.0 for m in mean])
    return rows


def uniform(k):
    return [1.0 / k] * k


def smooth(row, s):
    t = [s * v for v in row]
    m = max(t)
    e = [math.exp(v - m) for v in t]
    total = sum(e)
    if not (math.isfinite(total) and total > 0):
        return uniform(len(row))
    return [v / total for v in e]


def normalise(row):
    total = sum(row)
    if not (math.isfinite(total) and total > 0):
        return uniform(len(row))
    return [v / total for v in row]


def vbx(x, psi, gamma, fa, fb, smoothing, cap, tol):
    n, d, k = len(x), len(x[0]), len(gamma[0])
    if smoothing >= 0:
        gamma = [smooth(r, smoothing) for r in gamma]
    gamma = [normalise(r) for r in gamma]
    pi = uniform(k)
    phi = [max(p, 1e-12) for p in psi]
    v = [math.sqrt(p) for p in phi]
    rho = [[x[i][j] * v[j] for j in range(d)] for i in range(n)]
    g = [-0.5 * (sum(val * val for val in x[i]) + d * LN_2PI) for i in range(n)]
    r = fa / fb
    elbos = []
    for it in range(cap):
        nk = [sum(gamma[i][c] for i in range(n)) for c in range(k)]
        inv_l = []
        for c in range(k):
            row = []
            for j in range(d):
                den = phi[j] * (nk[c] * r) + 1.0
                row.append(1e12 if den <= 1e-12 else 1.0 / den)
            inv_l.append(row)
        alpha = [[(sum(gamma[i][c] * rho[i][j] for i in range(n)) * inv_l[c][j]) * r for j in range(d)]
                 for c in range(k)]
        cst = [-0.5 * sum((alpha[c][j] ** 2 + inv_l[c][j]) * phi[j] for j in range(d)) for c in range(k)]
        ll = [[fa * (sum(rho[i][j] * alpha[c][j] for j in range(d)) + cst[c] + g[i]) for c in range(k)]
              for i in range(n)]
        lam = [math.log(max(p, 1e-8)) for p in pi]
        evidence = 0.0
        for i in range(n):
            t = [ll[i][c] + lam[c] for c in range(k)]
            m = max(t)
            e = [math.exp(val - m) for val in t]
            s = sum(e)
            if math.isfinite(s) and s > 0:
                gamma[i] = [val * (1.0 / s) for val in e]
                evidence += math.log(s) + m
            else:
                gamma[i] = uniform(k)
                evidence += m
        weights = [sum(gamma[i][c] for i in range(n)) for c in range(k)]
        total = sum(weights)
        pi = [w / total for w in weights] if math.isfinite(total) and total > 0 else uniform(k)
        sum_log = sum(math.log(val) for row in inv_l for val in row)
        sum_inv = sum(val for row in inv_l for val in row)
        sum_a2 = sum(val * val for row in alpha for val in row)
        elbo = evidence + (((sum_log - sum_inv) - sum_a2) + k * d) * (fb * 0.5)
        elbos.append(elbo)
        if it > 0 and abs(elbo - elbos[-2]) < tol:
            break
    return gamma, pi, elbos


def one_hot(labels, n):
    k = max(1, len(set(labels)))
    gamma = [[0.0] * k for _ in range(n)]
    for i, label in enumerate(labels):
        gamma[i][min(max(label, 0), k - 1)] = 1.0
    return gamma


def case(name, x, psi, labels, fa, fb, cap, tol):
    gamma, pi, elbos = vbx(x, psi, one_hot(labels, len(x)), fa, fb, 7.0, cap, tol)
    hard = [max(range(len(r)), key=lambda c: (r[c], -c)) for r in gamma]
    return {"name": name, "features": x, "psi": psi, "labels": labels, "fa": fa, "fb": fb,
            "maxIterations": cap, "tolerance": tol,
            "gamma": gamma, "pi": pi, "elbos": elbos, "hardClusters": hard}


a = cloud([4.0, -3.0, 1.5, 5.0], 0.8, 6)
b = cloud([-4.0, 3.0, -1.5, -5.0], 0.8, 5)
x = a + b
psi = [2.5, 1.25, 0.5, 3.0]
cases = [
    # The pipeline's own settings; one row of the first cloud starts in the wrong cluster.
    case("community", x, psi, [0, 0, 0, 1, 0, 0, 1, 1, 1, 1, 1], 0.07, 0.8, 20, 1e-4),
    # Sharper scoring, a surplus third cluster, tolerance 0 so every iteration runs.
    case("surplus cluster", x, psi, [0, 0, 0, 2, 0, 0, 1, 1, 2, 1, 1], 0.4, 2.0, 6, 0.0),
    # The last row carries no label and starts uniform.
    case("missing label", x, psi, [0, 0, 0, 0, 0, 0, 1, 1, 1, 1], 0.07, 0.8, 20, 1e-4),
    # Every row its own cluster: nine of the eleven lose their weight within a few iterations.
    case("every row its own cluster", x, psi, list(range(11)), 0.4, 2.0, 20, 0.0),
]
with open("vbx_reference.json", "w") as out:
    json.dump({"cases": cases}, out, indent=1)
    out.write("\n")
