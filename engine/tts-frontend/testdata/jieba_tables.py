#!/usr/bin/env python3
"""The segmenter's table files from the public jieba HMM probabilities, and a reference decoder.

  jieba_tables.py convert <folder with prob_start.py, prob_trans.py, prob_emit.py> <output folder>
      Writes jieba_hmm_start.bin, jieba_hmm_trans.bin and jieba_hmm_emit.bin. The .py files are
      read as data: the literal assigned to P is parsed with ast.literal_eval, nothing is run.
      Probabilities below the binary32 range (the tables use -3.14e100 for "never") and entries
      the tables leave out become FLOOR, so every stored value is finite.

  jieba_tables.py segment <folder with the three .bin files>
      Reads one text per line from stdin (UTF-8, every character one scalar) and prints for each
      a JSON list of its words, or null when a decision on the decoded path was a tie.
"""

import ast
import json
import os
import struct
import sys

STATES = "BMES"
FLOOR = -3.14e38
UNKNOWN = -3.14e38
# Allowed predecessors of each state, in the order a tie is settled.
PREDECESSORS = {0: (2, 3), 1: (1, 0), 2: (0, 1), 3: (3, 2)}


def read_literal(path):
    with open(path, encoding="utf-8") as f:
        tree = ast.parse(f.read(), filename=path)
    for node in tree.body:
        if isinstance(node, ast.Assign) and any(isinstance(t, ast.Name) and t.id == "P" for t in node.targets):
            return ast.literal_eval(node.value)
    raise SystemExit("no table P in " + path)


def storable(value):
    value = float(value)
    if value != value or value < -3.4e38:
        return FLOOR
    return value


def pack(values):
    return b"".join(struct.pack("<f", storable(v)) for v in values)


def convert(source, target):
    start = read_literal(os.path.join(source, "prob_start.py"))
    trans = read_literal(os.path.join(source, "prob_trans.py"))
    emit = read_literal(os.path.join(source, "prob_emit.py"))
    os.makedirs(target, exist_ok=True)
    start_bytes = pack([start.get(s, FLOOR) for s in STATES])
    trans_bytes = b"".join(pack([trans.get(a, {}).get(b, FLOOR) for b in STATES]) for a in STATES)
    characters = set()
    for table in emit.values():
        characters.update(table)
    emit_bytes = bytearray()
    for ch in sorted(characters, key=ord):
        if len(ch) != 1:
            raise SystemExit("emission key of more than one scalar: %r" % ch)
        emit_bytes += struct.pack("<I", ord(ch))
        emit_bytes += pack([emit.get(s, {}).get(ch, FLOOR) for s in STATES])
    for name, data in (("jieba_hmm_start.bin", start_bytes), ("jieba_hmm_trans.bin", trans_bytes),
                       ("jieba_hmm_emit.bin", bytes(emit_bytes))):
        with open(os.path.join(target, name), "wb") as f:
            f.write(data)


def load(folder):
    def floats(name):
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        return data

    start = list(struct.unpack("<4f", floats("jieba_hmm_start.bin")))
    flat = struct.unpack("<16f", floats("jieba_hmm_trans.bin"))
    trans = [list(flat[4 * i:4 * i + 4]) for i in range(4)]
    emit = {}
    data = floats("jieba_hmm_emit.bin")
    for offset in range(0, len(data), 20):
        scalar, b, m, e, s = struct.unpack_from("<I4f", data, offset)
        emit[chr(scalar)] = [b, m, e, s]
    return start, trans, emit


def viterbi(text, start, trans, emit):
    """Words of text, or None when a decision on the decoded path was a tie."""
    n = len(text)
    if n == 0:
        return []
    if n == 1:
        return [text]
    unknown = [UNKNOWN] * 4
    neg = float("-inf")
    first = emit.get(text[0], unknown)
    score = [[neg if s in (1, 2) else start[s] + first[s] for s in range(4)]]
    back = [[0, 1, 2, 3]]
    tied = [[False] * 4]
    for t in range(1, n):
        e = emit.get(text[t], unknown)
        row, ptr, tie = [], [], []
        for s in range(4):
            a, b = PREDECESSORS[s]
            sa = (score[t - 1][a] + trans[a][s]) + e[s]
            sb = (score[t - 1][b] + trans[b][s]) + e[s]
            if sb > sa:
                row.append(sb)
                ptr.append(b)
            else:
                row.append(sa)
                ptr.append(a)
            tie.append(sa == sb)
        score.append(row)
        back.append(ptr)
        tied.append(tie)
    if score[-1][2] == score[-1][3]:
        return None
    states = [3 if score[-1][2] < score[-1][3] else 2]
    for t in range(n - 1, 0, -1):
        if tied[t][states[-1]]:
            return None
        states.append(back[t][states[-1]])
    states.reverse()
    words, begin = [], 0
    for i, s in enumerate(states):
        if s in (2, 3):
            words.append(text[begin:i + 1])
            begin = i + 1
    if begin != n:
        raise SystemExit("decoded path does not end a word: %r" % text)
    return words


def segment(folder):
    start, trans, emit = load(folder)
    for line in sys.stdin.buffer.read().decode("utf-8").split("\n"):
        if line == "":
            continue
        print(json.dumps(viterbi(line, start, trans, emit), ensure_ascii=False))


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "convert":
        convert(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 3 and sys.argv[1] == "segment":
        segment(sys.argv[2])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main()
