#!/usr/bin/env python3
"""Writes the compressed lexicon fixtures with Python's own zlib, independent of our C++ writer.

Run from this folder: python3 make_lexicon_fixtures.py
"""
import zlib

# Spelling, mid, final, unstr, vowel, pause, start, rvar; the edge cases of the line format.
LEXICON = (
    "cat\tkˈæt\n"
    "\n"
    "\n"
    "\n"
    "a\tb\t\t\tc\n"
    "bare\t\n"
    "notab\n"
    "the\tðə\tðˈiː\tðə\tði\tðə\tðə\tðɚ\textra\tmore\n"
    "dup\tfˈɜːst\n"
    "dup\tsˈɛkənd\n"
    "Read\tɹˈɛd\n"
    "read\tɹˈiːd\n"
    "don't\tdˈoʊnt\n"
    "\n"
    "last\tlˈæst"  # no LF after the last line
)


def raw(data: bytes) -> bytes:
    c = zlib.compressobj(level=9, wbits=-15)
    return c.compress(data) + c.flush()


def write(name: str, data: bytes) -> None:
    with open(name, "wb") as f:
        f.write(data)


write("lexicon_sample.tsv.zz", raw(LEXICON.encode("utf-8")))
# The same text with a zlib header and Adler-32 trailer: must be refused.
write("lexicon_zlib_wrapped.tsv.zz", zlib.compress(LEXICON.encode("utf-8"), 9))
# Decompresses fine but holds Latin-1 bytes.
write("lexicon_latin1.tsv.zz", raw(b"caf\xe9\tkaf\n"))
# An empty text is still a valid stream: one final empty block.
write("lexicon_empty.tsv.zz", raw(b""))
