#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/tts-frontend/sentencepiece_model.h"

namespace coravox {

// Text to the ids of a SentencePiece unigram vocabulary: the best-score segmentation over
// Unicode scalars, with byte pieces for characters the vocabulary lacks. Only the pieces and
// their scores are taken from the model; every piece matches input that spells its text,
// whatever type the model gives it. Immutable, so any number of threads may encode at once.
class SentencePieceTokenizer {
public:
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };
    using PieceMap = std::unordered_map<std::string, std::int64_t, TextHash, std::equal_to<>>;

    // The complete bytes of a model file. Throws SentencePieceProto::ParseError.
    explicit SentencePieceTokenizer(std::span<const std::uint8_t> modelData);

    // Spaces become "▁" and one more "▁" goes in front; nothing else is normalised.
    std::vector<std::int64_t> encode(std::string_view text) const;
    // Text already prepared as encode prepares it.
    std::vector<std::int64_t> viterbiEncode(std::string_view text) const;
    // The byte-piece ids of the scalar's UTF-8 bytes in order; none when any byte has no piece.
    std::vector<std::int64_t> byteFallbackIds(char32_t scalar) const;

    // In file order; a piece's id is its position.
    const std::vector<SentencePieceProto::Piece>& pieces() const { return pieces_; }
    // The last of several pieces with one text wins.
    const PieceMap& pieceToId() const { return pieceToId_; }
    // In Unicode scalars.
    std::int64_t maxPieceLength() const { return maxPieceLength_; }
    // Bytes that have a "<0xXX>" piece.
    const std::map<std::uint8_t, std::int64_t>& byteToId() const { return byteToId_; }
    // Charged for stepping over a scalar that no one-scalar piece covers.
    float unknownScore() const { return unknownScore_; }

private:
    std::vector<SentencePieceProto::Piece> pieces_;
    PieceMap pieceToId_;
    std::int64_t maxPieceLength_ = 0;
    std::map<std::uint8_t, std::int64_t> byteToId_;
    float unknownScore_ = 0.0f;
};

}  // namespace coravox
