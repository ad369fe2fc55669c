#!/usr/bin/env python3
"""Writes the small grammars of the engine's and the driver's tests as AT&T text transducers (one
.att per grammar, beside this script). They read bare numbers only and are never built into the
library. Labels are UTF-8 byte values, 0 is epsilon; the build compiles each file with
fstcompile, sorts its arcs by input label and embeds it gzip'd in the tests.

  en_classify    text -> tagged tokens: numbers 0..999 (with a leading "-" where a token may
                 start) become cardinals, runs of letters, digits and non-ASCII bytes become
                 names, every ASCII punctuation mark is a name of its own; white space between
                 tokens is dropped.
  en_verbalize   one token's candidate text -> spoken English ("23" -> "twenty three").
  en_postprocess "a eight"/"a eleven"... -> "an eight"/"an eleven"; everything else unchanged.
  zh_classify    as en_classify, but names are runs of anything but digits and ASCII punctuation
                 (white space included), and a number may touch the text around it.
  zh_verbalize   one token -> Mandarin ("23" -> "二十三", "105" -> "一百零五").

Run it after changing a grammar and commit the .att files; `--check` only reports whether the
committed files are current.
"""

import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent

WHITE_SPACE = b"\t\n\v\f\r "
PUNCTUATION = bytes(c for c in range(0x21, 0x7F) if not chr(c).isalnum())
DIGITS = b"0123456789"
LETTERS = bytes(c for c in range(0x41, 0x7B) if chr(c).isalpha())
NON_ASCII = bytes(range(0x80, 0x100))
ANY_BYTE = bytes(range(1, 0x100))

# Token costs: a number read as a cardinal beats the same digits read as a name.
NAME_COST = 1.0
CARDINAL_COST = 0.5


class Fst:
    def __init__(self):
        self.count = 0
        self.arcs = []
        self.finals = {}
        self.start = self.state()

    def state(self):
        self.count += 1
        return self.count - 1

    def arc(self, src, dst, ilabel, olabel, weight=0.0):
        self.arcs.append((src, dst, ilabel, olabel, weight))

    def path(self, src, dst, inp, out=b"", weight=0.0):
        """A chain from src to dst reading `inp` and writing `out`, byte against byte (the
        shorter side padded with epsilons); the weight sits on the first arc."""
        inp, out = _bytes(inp), _bytes(out)
        length = max(len(inp), len(out), 1)
        cur = src
        for i in range(length):
            nxt = dst if i == length - 1 else self.state()
            self.arc(cur, nxt, inp[i] if i < len(inp) else 0, out[i] if i < len(out) else 0,
                     weight if i == 0 else 0.0)
            cur = nxt

    def then(self, src, inp, out=b"", weight=0.0):
        dst = self.state()
        self.path(src, dst, inp, out, weight)
        return dst

    def skip_spaces(self, state):
        self.arc(state, state, ord(" "), 0)

    def final(self, state, weight=0.0):
        self.finals[state] = weight

    def text(self):
        lines = []
        # fstcompile takes the source of the first line as the start state.
        for src, dst, ilabel, olabel, weight in sorted(self.arcs, key=lambda a: a[0]):
            lines.append(f"{src}\t{dst}\t{ilabel}\t{olabel}\t{_weight(weight)}")
        for state in sorted(self.finals):
            lines.append(f"{state}\t{_weight(self.finals[state])}")
        return "\n".join(lines) + "\n"


def _bytes(value):
    return value.encode("utf-8") if isinstance(value, str) else bytes(value)


def _weight(value):
    return f"{value:g}"


def _open_name(fst, src, cost):
    return fst.then(src, b"", 'tokens { name: "', cost)


def _close_name(fst, src, dst):
    fst.path(src, dst, b"", '" } ')


def _punctuation_tokens(fst, sources, dst):
    """Every ASCII punctuation mark as a name token of its own."""
    for src in sources:
        for c in PUNCTUATION:
            fst.path(src, dst, bytes([c]), f'tokens {{ name: "{chr(c)}" }} ', NAME_COST)


def _cardinal_token(fst, sources, dst, allow_negative_from):
    """Digits 0..999 without leading zeros, optionally after "-", as a cardinal token."""
    opened = fst.state()
    for src in sources:
        fst.path(src, opened, b"", "tokens { cardinal { ", CARDINAL_COST)
    digits = fst.state()
    fst.path(opened, digits, b"", 'integer: "')
    negative = fst.state()
    for src in allow_negative_from:
        fst.path(src, negative, b"", "tokens { cardinal { ", CARDINAL_COST)
    fst.path(negative, digits, b"-", 'negative: "-" integer: "')
    close = fst.state()
    fst.arc(digits, close, ord("0"), ord("0"))
    one, two = fst.state(), fst.state()
    for d in b"123456789":
        fst.arc(digits, one, d, d)
    for d in DIGITS:
        fst.arc(one, two, d, d)
        fst.arc(two, close, d, d)
    for end in (one, two):
        fst.arc(end, close, 0, 0)
    fst.path(close, dst, b"", '" } } ')


def en_classify():
    fst = Fst()
    boundary = fst.start  # start of text, or after white space
    after_mark = fst.state()  # right after a punctuation token
    after_run = fst.state()  # right after a name or a number
    for state in (boundary, after_mark, after_run):
        fst.final(state)
        for c in WHITE_SPACE:
            fst.arc(state, boundary, c, 0)
    _punctuation_tokens(fst, (boundary, after_mark, after_run), after_mark)

    # A run ends only at white space, punctuation or the end, so names and numbers are whole runs.
    word = fst.state()
    in_word = fst.state()
    for src in (boundary, after_mark):
        fst.path(src, word, b"", 'tokens { name: "', NAME_COST)
    for c in LETTERS + DIGITS + NON_ASCII:
        fst.arc(word, in_word, c, c)
        fst.arc(in_word, in_word, c, c)
    _close_name(fst, in_word, after_run)

    _cardinal_token(fst, (boundary, after_mark), after_run, (boundary, after_mark))
    return fst


def zh_classify():
    fst = Fst()
    anything_next = fst.start  # start of text, or right after a punctuation token
    after_name = fst.state()  # a name is a whole run: a digit or a mark comes next
    after_digits = fst.state()  # digits are a whole run: a name or a mark comes next
    for state in (anything_next, after_name, after_digits):
        fst.final(state)
    _punctuation_tokens(fst, (anything_next, after_name, after_digits), anything_next)

    name_chars = bytes(c for c in ANY_BYTE if c not in DIGITS and c not in PUNCTUATION
                       and (c >= 0x20 or c in WHITE_SPACE) and c != 0x7F)
    word = fst.state()
    in_word = fst.state()
    for src in (anything_next, after_digits):
        fst.path(src, word, b"", 'tokens { name: "', NAME_COST)
    for c in name_chars:
        fst.arc(word, in_word, c, c)
        fst.arc(in_word, in_word, c, c)
    _close_name(fst, in_word, after_name)

    # Digits that are no cardinal (leading zeros, four or more) stay as they are.
    digit_name = fst.state()
    in_digits = fst.state()
    for src in (anything_next, after_name):
        fst.path(src, digit_name, b"", 'tokens { name: "', NAME_COST)
    for c in DIGITS:
        fst.arc(digit_name, in_digits, c, c)
        fst.arc(in_digits, in_digits, c, c)
    _close_name(fst, in_digits, after_digits)

    _cardinal_token(fst, (anything_next, after_name), after_digits, (anything_next, after_name))
    return fst


def _verbalizer(number_words):
    """` tokens { name: "x" } ` -> x; ` tokens { cardinal { [negative: "-"] integer: "n" } } `
    -> the number's words. Spaces between the parts are skipped, as the candidates carry extra
    ones; a token in any other shape is rejected."""
    fst = Fst()
    outer = fst.start
    fst.skip_spaces(outer)
    body = fst.then(outer, "tokens")
    fst.skip_spaces(body)
    body = fst.then(body, "{")
    fst.skip_spaces(body)
    closing = fst.state()
    fst.skip_spaces(closing)
    done = fst.then(closing, "}")
    fst.skip_spaces(done)
    fst.final(done)

    name = fst.then(body, "name:")
    fst.skip_spaces(name)
    value = fst.then(name, '"')
    in_value = fst.state()
    fst.arc(value, closing, ord('"'), 0)
    for c in ANY_BYTE:
        fst.arc(value, in_value, c, c)
        fst.arc(in_value, in_value, c, c)
    fst.arc(in_value, closing, ord('"'), 0)

    cardinal = fst.then(body, "cardinal")
    fst.skip_spaces(cardinal)
    cardinal = fst.then(cardinal, "{")
    fst.skip_spaces(cardinal)
    integer = fst.state()
    negative = fst.then(cardinal, "negative:")
    fst.skip_spaces(negative)
    negative = fst.then(negative, '"-"', number_words["minus"])
    fst.skip_spaces(negative)
    fst.path(negative, integer, "integer:")
    fst.path(cardinal, integer, "integer:")
    fst.skip_spaces(integer)
    digits = fst.then(integer, '"')
    number_end = fst.state()
    _number_words(fst, digits, number_end, number_words)
    inner_close = fst.then(number_end, '"')
    fst.skip_spaces(inner_close)
    fst.path(inner_close, closing, "}")
    return fst


def _number_words(fst, src, dst, w):
    """Digits 0..999 without leading zeros -> words, built from the digit tables of `w`."""
    sep = w["sep"]
    fst.path(src, dst, "0", w["zero"])
    for d in range(1, 10):
        fst.path(src, dst, str(d), w["units"][d])
    # 10..19
    teen = fst.then(src, "1")
    for d in range(10):
        fst.path(teen, dst, str(d), w["teens"][d])
    # 20..99: the tens word, then the units word or nothing
    tens = fst.state()
    for d in range(2, 10):
        fst.path(src, tens, str(d), w["tens"][d])
    fst.path(tens, dst, "0", "")
    for d in range(1, 10):
        fst.path(tens, dst, str(d), sep + w["units"][d])
    # 100..999
    hundreds = fst.state()
    for d in range(1, 10):
        fst.path(src, hundreds, str(d), w["units"][d] + w["hundred"])
    zero_tens = fst.then(hundreds, "0")
    fst.path(zero_tens, dst, "0", "")
    for d in range(1, 10):
        fst.path(zero_tens, dst, str(d), w["zero_gap"] + w["units"][d])
    teen_after_hundred = fst.then(hundreds, "1")
    for d in range(10):
        fst.path(teen_after_hundred, dst, str(d), sep + w["teens_after_hundred"][d])
    for d in range(2, 10):
        fst.path(hundreds, tens, str(d), sep + w["tens"][d])


EN_UNITS = ["", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"]
EN_TEENS = ["ten", "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen",
            "seventeen", "eighteen", "nineteen"]
EN_TENS = ["", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"]
EN_WORDS = {
    "sep": " ", "zero": "zero", "units": EN_UNITS, "teens": EN_TEENS, "tens": EN_TENS,
    "hundred": " hundred", "zero_gap": " ", "teens_after_hundred": EN_TEENS, "minus": "minus ",
}

ZH_UNITS = ["", "一", "二", "三", "四", "五", "六", "七", "八", "九"]
ZH_WORDS = {
    "sep": "", "zero": "零", "units": ZH_UNITS,
    "teens": ["十"] + ["十" + u for u in ZH_UNITS[1:]],
    "tens": ["", ""] + [u + "十" for u in ZH_UNITS[2:]],
    "hundred": "百", "zero_gap": "零",
    "teens_after_hundred": ["一十"] + ["一十" + u for u in ZH_UNITS[1:]],
    "minus": "负",
}


def en_postprocess():
    """Identity, except that the word "a" (or "A") before "eigh..." or "elev..." becomes "an"."""
    fst = Fst()
    word_start = fst.start
    in_word = fst.state()
    article = fst.state()
    for state in (word_start, in_word, article):
        fst.final(state)
    for c in ANY_BYTE:
        if c == ord(" "):
            fst.arc(word_start, word_start, c, c)
            fst.arc(in_word, word_start, c, c)
            fst.arc(article, word_start, c, c, 1.0)
        elif c in b"aA":
            fst.arc(word_start, article, c, c)
            fst.arc(in_word, in_word, c, c)
            fst.arc(article, in_word, c, c)
        else:
            fst.arc(word_start, in_word, c, c)
            fst.arc(in_word, in_word, c, c)
            fst.arc(article, in_word, c, c)
    an = fst.then(article, " ", "n ")
    e = fst.then(an, "e", "e")
    fst.path(e, in_word, "igh", "igh")
    fst.path(e, in_word, "lev", "lev")
    return fst


GRAMMARS = {
    "en_classify": en_classify,
    "en_verbalize": lambda: _verbalizer(EN_WORDS),
    "en_postprocess": en_postprocess,
    "zh_classify": zh_classify,
    "zh_verbalize": lambda: _verbalizer(ZH_WORDS),
}


def main():
    check = "--check" in sys.argv[1:]
    stale = []
    for name, build in GRAMMARS.items():
        path = HERE / f"{name}.att"
        text = build().text()
        if check:
            if not path.exists() or path.read_text() != text:
                stale.append(path.name)
        else:
            path.write_text(text)
    if stale:
        print("out of date: " + ", ".join(stale) + " (run make_grammars.py)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
