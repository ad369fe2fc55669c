#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tts-pocket/pocket_tts_constants_bundle.h"

// The voice files' reader of the safetensors format: an 8-byte little-endian header length N, a JSON
// object header, then the data. Every number of the header is outside data: offsets and shapes are
// checked as whole numbers within 64 bits, sizes are not negative and their product (in bytes, for
// a known dtype) fits 64 bits, every span lies inside the data section, no two spans of data
// overlap, and a tensor of a known dtype (one whose elements are whole bytes) spans exactly its
// shape's bytes, so nothing read later leaves the buffer. Failures are
// PocketTtsConstantsLoader::LoadError, each message prefixed with the voice name.
namespace coravox::pocket_tts_safetensors {

struct SafetensorsTensor {
    std::string dtype;                // as the header writes it
    std::vector<std::int64_t> shape;
    std::int64_t byteOffset = 0;      // from the start of the file
    std::int64_t byteCount = 0;
};

using TensorMap = std::map<std::string, SafetensorsTensor, std::less<>>;

TensorMap parseHeader(std::span<const std::uint8_t> bytes, std::string_view prefix);

// The per-layer caches and offsets of the tensors "transformer.layers.<i>.self_attn/cache|offset".
PocketTtsVoiceCacheSnapshot buildSnapshot(const TensorMap& tensors, std::span<const std::uint8_t> bytes,
                                          std::string_view prefix);

// Both steps.
inline PocketTtsVoiceCacheSnapshot readVoiceSnapshot(std::span<const std::uint8_t> bytes, std::string_view prefix) {
    return buildSnapshot(parseHeader(bytes, prefix), bytes, prefix);
}

}  // namespace coravox::pocket_tts_safetensors
