#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/tts-frontend/sentencepiece_model.h"

namespace coravox {

// Text to the ids of a SentencePiece unigram vocabulary: the best-score segmentation over
// Unicode scalars, with byte pieces for characters the vocabulary lacks. The pieces, their
// scores and their types are taken from the model. Control, unknown and byte pieces never match
// the text ("<s>" in the input is read as the characters it spells, as the SentencePiece tools
// read it); byte pieces serve only the fallback. Immutable, so any number of threads may encode
// at once.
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

    // Whether a piece of this type may match the text: not control, unknown or byte pieces.
    static bool matchesText(SentencePieceProto::PieceType type);

    // The id count viterbiEncode gives a prepared text that grows at its end and may be cut back
    // to an earlier length. The best segmentation up to a scalar never depends on the scalars
    // after it, so each added scalar costs what it costs viterbiEncode, and a text grown word by
    // word is not read again. The tokenizer must outlive it.
    class PrefixCount {
    public:
        explicit PrefixCount(const SentencePieceTokenizer& tokenizer);

        void append(std::string_view prepared);
        // In Unicode scalars.
        std::size_t length() const { return chars_.size(); }
        // Back to the first `scalars` scalars; no-op past the end.
        void truncate(std::size_t scalars);
        std::int64_t ids() const { return counts_.back(); }

    private:
        const SentencePieceTokenizer* tokenizer_;
        std::u32string chars_;
        std::vector<float> best_;
        std::vector<std::uint32_t> nodes_;  // the automaton's node after each prefix
        std::vector<std::int64_t> counts_;  // ids of the best segmentation of each prefix
    };

private:
    struct Step {
        std::int64_t id = 0;  // -1 for the step over an unknown scalar
        std::size_t start = 0;
    };
    // Fills best[end] and back from best[0, end) for the scalar chars[end - 1], entered at `node`;
    // returns the node after it.
    std::uint32_t viterbiStep(std::u32string_view chars, std::size_t end, std::uint32_t node,
                              std::vector<float>& best, Step& back) const;

    // The texts of the pieces that match the text, one scalar per edge, with the links of a
    // matching automaton: from each node to the node of its longest proper suffix that begins a
    // piece text, and to the nearest one that ends a piece text. Scanning the text once then
    // gives, at each position, the pieces that end there, longest first, at a cost of the pieces
    // found plus a bounded share of one pass: an overlong piece costs nothing where the text
    // does not spell it.
    struct PrefixTree {
        struct Node {
            std::int64_t piece = -1;      // the id of the piece whose text ends here, or -1
            std::uint32_t length = 0;     // scalars from the root
            std::uint32_t firstEdge = 0;  // this node's edges: edges[firstEdge, firstEdge + edgeCount)
            std::uint32_t edgeCount = 0;
            std::uint32_t suffix = 0;     // the longest proper suffix that is a node (the root: 0)
            std::uint32_t nextPiece = 0;  // the longest proper suffix that ends a piece, 0 for none
        };
        struct Edge {
            char32_t scalar = 0;  // ascending within a node
            std::uint32_t node = 0;
        };
        std::vector<Node> nodes;  // nodes[0] is the root
        std::vector<Edge> edges;

        // The node reached from `node` over `scalar`, or none.
        std::optional<std::uint32_t> child(std::uint32_t node, char32_t scalar) const;
        // The node for the text read so far at `node` followed by `scalar`: its longest suffix
        // that is a node.
        std::uint32_t advance(std::uint32_t node, char32_t scalar) const;
    };
    void buildPrefixTree();

    std::vector<SentencePieceProto::Piece> pieces_;
    PieceMap pieceToId_;
    std::int64_t maxPieceLength_ = 0;
    std::map<std::uint8_t, std::int64_t> byteToId_;
    float unknownScore_ = 0.0f;
    PrefixTree prefixTree_;
};

}  // namespace coravox
