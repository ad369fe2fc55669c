#!/usr/bin/env python3
"""Writes the voice files of the PocketTTS loader tests and fuzz seeds into a folder, one
<case>.safetensors per case, from the public safetensors layout: an 8-byte little-endian header
length N, N bytes of JSON header (dtype, shape and data_offsets per tensor, optional
"__metadata__"), then the tensor data. Only struct and json, so the files owe nothing to our code.

Usage: safetensors_writer.py FOLDER [--small]   (--small leaves out the 12 MB six-layer file)
"""
import json
import os
import struct
import sys

CACHE = "transformer.layers.%d.self_attn/cache"
OFFSET = "transformer.layers.%d.self_attn/offset"


def cache_bytes(layer, seq):
    # Value j of layer i is i + (j % 1024) / 1024: exact in float32, different per layer.
    count = 2 * seq * 1024
    return struct.pack("<%df" % count, *[layer + (j % 1024) / 1024.0 for j in range(count)])


def layer_tensors(layer, seq, offset, cache_dtype="F32", offset_dtype="I64"):
    return [
        (CACHE % layer, cache_dtype, [2, 1, seq, 16, 64], cache_bytes(layer, seq)),
        (OFFSET % layer, offset_dtype, [1], struct.pack("<q", offset)),
    ]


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


def voice(tensors, metadata=None, patch=None, extra=None):
    header, data = layout(tensors)
    if patch:
        patch(header)
    if extra:
        header.update(extra)
    if metadata is not None:
        header["__metadata__"] = metadata
    return file_bytes(json.dumps(header), data)


def patched(name, field, value):
    def apply(header):
        header[name][field] = value
    return apply


def two_layers(**kw):
    return layer_tensors(0, 1, 4, **kw) + layer_tensors(1, 1, 5)


def raw_offsets(name, text):
    """Replaces one tensor's data_offsets by the literal JSON text (numbers json.dumps cannot make)."""
    header, data = layout(two_layers())
    marker = "@@%s@@" % name
    header[name]["data_offsets"] = marker
    return file_bytes(json.dumps(header).replace('"%s"' % marker, text), data)


def cases(small):
    out = {}
    if not small:
        out["six_layers"] = voice(sum((layer_tensors(i, 256, 10 + i) for i in range(6)), []))
    # Valid: metadata, a stray number entry, an F16 tensor, a tensor of sub-byte elements and a
    # non-numeric layer name are passed over.
    out["small"] = voice(
        layer_tensors(0, 3, 7) + layer_tensors(1, 3, 9)
        + [("other.weight", "F16", [2], b"\x00\x3c\x00\x40"),
           ("other.packed", "F6_E2M3", [4], b"\x01\x02\x03"),
           ("transformer.layers.x.self_attn/cache", "F32", [1], b"\x00\x00\x80\x3f")],
        metadata={"format": "pt"}, extra={"stray": 7})
    out["tiny"] = b"\x05\x00\x00\x00\x00\x00\x00"
    out["long_header"] = file_bytes("{}", b"0123456789", length=1000)
    out["huge_header"] = file_bytes("{}", b"", length=2 ** 63)
    out["bad_json"] = file_bytes('{"a": ', b"")
    out["array_header"] = file_bytes("[1, 2]", b"")
    out["three_offsets"] = voice(two_layers(), patch=patched(OFFSET % 0, "data_offsets", [0, 4, 8]))
    out["negative_offsets"] = voice(two_layers(), patch=patched(OFFSET % 0, "data_offsets", [-100, -96]))
    out["huge_offset"] = raw_offsets(OFFSET % 0, "[1e30, 1e30]")
    out["fractional"] = raw_offsets(OFFSET % 0, "[8192.5, 8200]")
    out["beyond_int64"] = raw_offsets(OFFSET % 0, "[0, 9223372036854775808]")
    out["int64_max"] = raw_offsets(OFFSET % 0, "[9223372036854775799, 9223372036854775807]")
    out["string_offsets"] = voice(two_layers(), patch=patched(OFFSET % 0, "data_offsets", ["0", "8"]))
    out["reversed"] = voice(two_layers(), patch=patched(OFFSET % 0, "data_offsets", [8200, 8192]))
    out["out_of_range"] = voice(two_layers(), patch=patched(OFFSET % 1, "data_offsets", [16392, 16408]))
    out["short_offset"] = voice(two_layers(), patch=patched(OFFSET % 0, "data_offsets", [8192, 8196]))
    out["string_shape"] = voice(two_layers(), patch=patched(OFFSET % 0, "shape", ["1"]))
    out["negative_shape"] = voice(two_layers(), patch=patched(OFFSET % 0, "shape", [-1, -8]))
    out["huge_shape"] = voice(two_layers(), patch=patched(OFFSET % 0, "shape", [2 ** 32, 2 ** 32, 2 ** 32]))
    out["wrong_dtype"] = voice(layer_tensors(0, 1, 4, cache_dtype="I32") + layer_tensors(1, 1, 5))
    out["offset_dtype"] = voice(layer_tensors(0, 1, 4) + layer_tensors(1, 1, 5, offset_dtype="U64"))
    out["shape_mismatch"] = voice(layer_tensors(0, 1, 4) + layer_tensors(1, 2, 5))
    out["bad_cache_shape"] = voice([(CACHE % 0, "F32", [2, 1, 2, 16, 32], cache_bytes(0, 1)),
                                    (OFFSET % 0, "I64", [1], struct.pack("<q", 1))])
    out["gap"] = voice(layer_tensors(0, 1, 1) + layer_tensors(1, 1, 2) + layer_tensors(3, 1, 3))
    out["unpaired"] = voice(layer_tensors(0, 1, 1) + layer_tensors(1, 1, 2)[:1])
    out["no_caches"] = voice([("other.weight", "F32", [1], struct.pack("<f", 1.0))])
    # A cache of no values spanning the 8 bytes of the offset tensor.
    out["empty_cache_over_offset"] = file_bytes(json.dumps({
        CACHE % 0: {"dtype": "F32", "shape": [2, 1, 0, 16, 64], "data_offsets": [0, 8]},
        OFFSET % 0: {"dtype": "I64", "shape": [1], "data_offsets": [0, 8]}}), struct.pack("<q", 4))
    out["overlap"] = voice(two_layers(), patch=patched(OFFSET % 1, "data_offsets", [8196, 8204]))
    out["negative_dimension"] = voice(two_layers(), patch=patched(CACHE % 0, "shape", [2, 1, -2 ** 63, 16, 64]))
    out["overflowing_bytes"] = voice(two_layers() + [("other.weight", "F32", [2 ** 62], b"")])
    out["long_cache"] = voice(two_layers(), patch=patched(CACHE % 1, "shape", [2, 1, 2, 16, 64]))
    return out


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in cases("--small" in sys.argv[2:]).items():
        with open(os.path.join(folder, name + ".safetensors"), "wb") as f:
            f.write(data)
        print(name, len(data))


if __name__ == "__main__":
    main()
