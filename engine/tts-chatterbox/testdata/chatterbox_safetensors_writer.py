#!/usr/bin/env python3
"""Writes the Chatterbox table and voice files of the reader tests into a folder, one
<case>.safetensors per case, from the public safetensors layout: an 8-byte little-endian header
length N, N bytes of JSON header (dtype, shape and data_offsets per tensor, optional
"__metadata__"), then the tensor data. Only struct and json, so the files owe nothing to our code;
half-precision values are packed and unpacked with struct's 'e' format.

Usage: chatterbox_safetensors_writer.py FOLDER
"""
import json
import os
import struct
import sys


def f32(values):
    return struct.pack("<%df" % len(values), *values)


def f16(values):
    return struct.pack("<%de" % len(values), *values)


def i32(values):
    return struct.pack("<%di" % len(values), *values)


def layout(tensors):
    """Header entries with contiguous data_offsets, and the data."""
    header, data = {}, b""
    for name, dtype, shape, raw in tensors:
        header[name] = {"dtype": dtype, "shape": shape, "data_offsets": [len(data), len(data) + len(raw)]}
        data += raw
    return header, data


def file_bytes(header_text, data, length=None):
    raw = header_text.encode("utf-8")
    return struct.pack("<Q", len(raw) if length is None else length) + raw + data


def tensors_file(tensors, metadata=None, member=None, raw_member=None):
    """member: (key, value) put into the header as is; raw_member: (key, JSON text) spliced in
    literally, for numbers json.dumps cannot write."""
    header, data = layout(tensors)
    if metadata is not None:
        header["__metadata__"] = metadata
    if member is not None:
        header[member[0]] = member[1]
    text = json.dumps(header)
    if raw_member is not None:
        text = text[:-1] + ', "%s": %s}' % raw_member
    return file_bytes(text, data)


# A valid tensor beside each malformed member, which is never read.
GOOD = [("good", "F32", [2], f32([1.0, 2.0]))]

ENTRY_CASES = {
    "reversed": {"dtype": "F32", "shape": [1], "data_offsets": [10, 5]},
    "three_offsets": {"dtype": "F32", "shape": [1], "data_offsets": [0, 4, 8]},
    "past_end": {"dtype": "F32", "shape": [1], "data_offsets": [4, 12]},
    "negative_begin": {"dtype": "F32", "shape": [1], "data_offsets": [-4, 0]},
    "negative_dimension": {"dtype": "F32", "shape": [2, -1], "data_offsets": [0, 8]},
    "string_dimension": {"dtype": "F32", "shape": ["2"], "data_offsets": [0, 8]},
    "string_offsets": {"dtype": "F32", "shape": [2], "data_offsets": ["0", "8"]},
    "number_dtype": {"dtype": 1, "shape": [2], "data_offsets": [0, 8]},
    "no_shape": {"dtype": "F32", "data_offsets": [0, 8]},
    "no_offsets": {"dtype": "F32", "shape": [2]},
    "not_object": [0, 8],
}

RAW_ENTRY_CASES = {
    "fractional": '{"dtype": "F32", "shape": [2], "data_offsets": [0.5, 8]}',
    "beyond_int64": '{"dtype": "F32", "shape": [2], "data_offsets": [0, 9223372036854775808]}',
    "huge_dimension": '{"dtype": "F32", "shape": [1e30], "data_offsets": [0, 8]}',
}

# Exact in half precision: signs, the largest normal, the smallest subnormal and a tie of the F32 text.
F16_VALUES = [1.0, -2.5, 0.5, 65504.0, 2.0 ** -24, -0.0]


def all_halves():
    """Every half bit pattern i at element i, and beside it the float struct 'e' decodes it to."""
    raw = struct.pack("<65536H", *range(65536))
    decoded = struct.unpack("<65536e", raw)
    return tensors_file([("halves", "F16", [65536], raw), ("expected", "F32", [65536], f32(decoded))])


def voice(prompt_dtype="I32", feat_rows=6, tokens=(17, -3, 6561)):
    prompt = i32(tokens) if prompt_dtype == "I32" else struct.pack("<%dq" % len(tokens), *tokens)
    return tensors_file([
        ("t3_cond_emb", "F16", [1, 34, 1024], f16([(j % 7) * 0.25 for j in range(34 * 1024)])),
        ("prompt_token", prompt_dtype, [1, len(tokens)], prompt),
        ("prompt_feat", "F32", [1, feat_rows, 80], f32([j * 0.5 for j in range(feat_rows * 80)])),
        ("embedding", "F32", [1, 192], f32([j / 8.0 for j in range(192)])),
        ("unused", "F32", [1], f32([9.0])),
    ])


def cases():
    out = {
        "seven_bytes": b"\x02\x00\x00\x00\x00\x00\x00",
        "length_one": struct.pack("<Q", 1),
        "length_past_end": file_bytes("{}", b"0123", length=100),
        "length_huge": file_bytes("{}", b"", length=2 ** 63),
        "array_header": file_bytes("[1, 2]", b""),
        "not_json": file_bytes('{"a": ', b""),
        "metadata_only": tensors_file([], metadata={"format": "pt", "nested": [1, {"x": None}]}),
        "metadata_odd": file_bytes('{"__metadata__": 5, "t": {"dtype": "F32", "shape": [], '
                                   '"data_offsets": [0, 4], "extra": true}}', f32([3.5])),
        "f16_table": tensors_file([("t", "F16", [2, 3], f16(F16_VALUES))]),
        "f16_short": tensors_file([("t", "F16", [2, 3], f16(F16_VALUES)[:11])]),
        "bf16_even": tensors_file([("t", "BF16", [2], b"\x80\x3f\x00\x40")]),
        "bf16_odd": tensors_file([("t", "BF16", [2], b"\x80\x3f\x00")]),
        "f32_odd": tensors_file([("t", "F32", [2], f32([1.0, 2.0])[:6])]),
        "shapes": tensors_file([
            ("lead", "F32", [1, 3, 2], f32([0, 1, 2, 3, 4, 5])),
            ("inner_one", "F32", [3, 1, 2], f32([0, 1, 2, 3, 4, 5])),
            ("row", "F32", [1, 4], f32([1, 2, 3, 4])),
            ("ones", "F32", [1, 1], f32([7])),
            ("scalar", "F32", [], f32([8])),
            ("empty", "F32", [0, 5], b""),
            ("mismatch", "F32", [2, 3], f32([1, 2, 3, 4, 5])),
            ("rows_overflow", "F32", [2 ** 32, 2 ** 32, 2, 1], b""),
            ("total_overflow", "F32", [2 ** 62, 4], b""),
            ("ints", "I32", [2, 2], i32([1, -2, 2 ** 31 - 1, -2 ** 31])),
            ("ints_short", "I32", [2], i32([1, 2])[:6]),
            ("longs", "I64", [1], struct.pack("<q", 5)),
        ]),
        "all_halves": all_halves(),
        "tables": tensors_file([
            ("speech_pos_emb", "F32", [1, 2, 2], f32([5, 6, 7, 8])),
            ("text_emb", "F32", [3, 2], f32([0, 1, 10, 11, 20, 21])),
            ("speech_emb", "F16", [1, 2, 2], f16([0.5, -0.5, 1.5, -1.5])),
            ("text_pos_emb", "F32", [1, 2], f32([3, 4])),
            ("cond_other", "I64", [1], struct.pack("<q", 5)),
        ], metadata={"format": "pt"}),
        "tables_gaps": tensors_file([("text_emb", "F32", [1, 2], f32([0, 1])),
                                     ("speech_pos_emb", "F32", [1, 2], f32([5, 6]))]),
        "tables_bad_pos": tensors_file([
            ("text_emb", "F32", [1, 2], f32([0, 1])),
            ("speech_emb", "F32", [1, 2], f32([0, 1])),
            ("text_pos_emb", "BF16", [1, 2], b"\x00\x00\x00\x00"),
        ]),
        "voice": voice(),
        "voice_i64": voice(prompt_dtype="I64"),
        "voice_1001": voice(feat_rows=1001, tokens=tuple(range(500))),
    }
    for key, member in ENTRY_CASES.items():
        out["entry_" + key] = tensors_file(GOOD, member=(key, member))
    for key, text in RAW_ENTRY_CASES.items():
        out["entry_" + key] = tensors_file(GOOD, raw_member=(key, text))
    return out


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in cases().items():
        with open(os.path.join(folder, name + ".safetensors"), "wb") as f:
            f.write(data)
        print(name, len(data))


if __name__ == "__main__":
    main()
