#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Writes SentencePiece model bytes by hand for the reader's and the tokenizer's tests: the outer
// message holds one field-1 sub-message per piece (text in field 1, score as fixed32 in field 2,
// type as varint in field 3), and the raw helpers let a test add other fields, cut or damage it.
namespace coravox::spmtest {

using ModelBytes = std::vector<std::uint8_t>;

void appendVarint(ModelBytes& out, std::uint64_t value);
void appendKey(ModelBytes& out, std::uint64_t field, std::uint64_t wireType);
void appendDelimited(ModelBytes& out, std::uint64_t field, const ModelBytes& value);
void appendDelimited(ModelBytes& out, std::uint64_t field, std::string_view value);
void appendFixed32(ModelBytes& out, std::uint64_t field, float value);

struct ModelPiece {
    std::optional<std::string> text;
    std::optional<float> score;
    std::optional<std::uint64_t> type;
};

ModelBytes pieceMessage(const ModelPiece& piece);
// A whole model: the pieces in order, each as an outer field 1.
ModelBytes modelBytes(const std::vector<ModelPiece>& pieces);
// Every "<0xXX>" byte piece, score 0.
std::vector<ModelPiece> allBytePieces();

}  // namespace coravox::spmtest
