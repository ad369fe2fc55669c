#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <vector>

namespace coravox {

// Reads the vocabulary (piece texts, scores and types) out of a SentencePiece model file. Our own
// protobuf wire-format reader: everything else in the file (trainer and normaliser settings,
// self-test data) is skipped.
struct SentencePieceProto {
    // The model's piece types; a value outside these is kept as read.
    enum class PieceType : std::uint64_t { normal = 1, unknown = 2, control = 3, userDefined = 4, unused = 5, byte = 6 };

    struct Piece {
        std::string piece;   // empty when the entry has no text
        float score = 0.0f;  // 0 when the entry has no score
        PieceType type = PieceType::normal;  // normal when the entry has no type

        bool operator==(const Piece&) const = default;
    };

    class ParseError : public std::exception {
    public:
        enum class Kind { invalidData, unexpectedEnd, invalidUtf8 };

        explicit ParseError(Kind kind);

        Kind kind() const { return kind_; }
        const std::string& errorDescription() const { return description_; }
        const char* what() const noexcept override { return description_.c_str(); }

    private:
        Kind kind_;
        std::string description_;
    };

    // The pieces in file order; empty data gives none. Throws ParseError on the first fault met.
    static std::vector<Piece> parseModel(std::span<const std::uint8_t> data);

    // One base-128 varint starting at `position`, which moves past it; `end` bounds the read.
    static std::uint64_t readVarint(std::span<const std::uint8_t> data, std::size_t& position, std::size_t end);

    // The piece sub-message in data[begin, end).
    static Piece parsePiece(std::span<const std::uint8_t> data, std::size_t begin, std::size_t end);
};

}  // namespace coravox
