/*
 * Builds protobuf wire-format bytes from the inside out: varints make keys and lengths, these
 * frame the fields, and a piece's finished message becomes one field of the model. The append
 * functions add to the end of `out`, so fields appear in call order.
 */
#include "engine/tts-frontend/testing/sentencepiece_model_writer.h"

#include <bit>
#include <cstdio>

namespace coravox::spmtest {

void appendVarint(ModelBytes& out, std::uint64_t value) {
    while (value >= 0x80) {
        // The cast keeps the low seven bits plus the continuation bit: 300 becomes 0xAC, then
        // 0x02.
        out.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

void appendKey(ModelBytes& out, std::uint64_t field, std::uint64_t wireType) { appendVarint(out, field << 3 | wireType); }

void appendDelimited(ModelBytes& out, std::uint64_t field, const ModelBytes& value) {
    appendKey(out, field, 2);
    appendVarint(out, value.size());
    out.insert(out.end(), value.begin(), value.end());
}

void appendDelimited(ModelBytes& out, std::uint64_t field, std::string_view value) {
    appendDelimited(out, field, ModelBytes(value.begin(), value.end()));
}

void appendFixed32(ModelBytes& out, std::uint64_t field, float value) {
    appendKey(out, field, 5);
    const auto bits = std::bit_cast<std::uint32_t>(value);
    // Shifting puts the low byte first whatever the host's byte order: 1.0f (0x3F800000) gives 00
    // 00 80 3F.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(bits >> shift));
}

ModelBytes pieceMessage(const ModelPiece& piece) {
    ModelBytes out;
    // An unset member writes no field at all, which differs from writing an empty text or a zero.
    if (piece.text) appendDelimited(out, 1, *piece.text);
    if (piece.score) appendFixed32(out, 2, *piece.score);
    if (piece.type) {
        appendKey(out, 3, 0);
        appendVarint(out, *piece.type);
    }
    return out;
}

ModelBytes modelBytes(const std::vector<ModelPiece>& pieces) {
    ModelBytes out;
    for (const auto& piece : pieces) appendDelimited(out, 1, pieceMessage(piece));
    return out;
}

std::vector<ModelPiece> allBytePieces() {
    std::vector<ModelPiece> pieces;
    for (int byte = 0; byte < 256; ++byte) {
        char name[8];
        std::snprintf(name, sizeof name, "<0x%02X>", byte);
        pieces.push_back({name, 0.0f, 6});
    }
    return pieces;
}

}  // namespace coravox::spmtest
