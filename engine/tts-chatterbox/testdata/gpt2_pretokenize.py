#!/usr/bin/env python3
"""Reference values for the nano tokenizer tests, from Debian's python3-regex.

  gpt2_pretokenize.py split FILE   the pieces of each line of FILE (UTF-8, one JSON string a line)
                                   under GPT-2's split pattern, as a JSON array of arrays
  gpt2_pretokenize.py bytes        GPT-2's byte-to-character table: 256 code points, JSON
"""
import json
import sys

import regex

PATTERN = r"""'s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+"""


def byte_table():
    kept = list(range(0x21, 0x7F)) + list(range(0xA1, 0xAD)) + list(range(0xAE, 0x100))
    table = {}
    extra = 0
    for b in range(256):
        if b in kept:
            table[b] = b
        else:
            table[b] = 0x100 + extra
            extra += 1
    return [table[b] for b in range(256)]


def main():
    if sys.argv[1] == "bytes":
        print(json.dumps(byte_table()))
    elif sys.argv[1] == "split":
        with open(sys.argv[2], encoding="utf-8") as f:
            texts = [json.loads(line) for line in f if line.strip()]
        print(json.dumps([regex.findall(PATTERN, t) for t in texts]))
    else:
        sys.exit("unknown mode")


if __name__ == "__main__":
    main()
