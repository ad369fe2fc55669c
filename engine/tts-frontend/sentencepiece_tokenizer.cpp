/*
 * Finds the segmentation of a text with the highest total piece score by dynamic programming over
 * Unicode scalars. The constructor parses the model and derives the lookup maps, the unknown score
 * and the prefix tree, which the const methods then only read. encode prepares the text for
 * viterbiEncode, which runs viterbiStep once per scalar from left to right and then follows the
 * back steps from the end. PrefixCount drives the same viterbiStep but keeps the state of each
 * prefix, so it can grow or be cut back.
 */
#include "engine/tts-frontend/sentencepiece_tokenizer.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <unordered_map>
#include <utility>

#include "platform/text/text.h"

namespace coravox {

namespace {

constexpr std::string_view kSpmWordBoundary = "\u2581";
// Below the smallest piece score, so that stepping over an unknown scalar costs more than any piece.
constexpr float kSpmUnknownPenalty = 10.0f;

std::string spmUtf8(char32_t scalar) { return platform::text::fromScalars(std::u32string_view(&scalar, 1)); }

}  // namespace

SentencePieceTokenizer::SentencePieceTokenizer(std::span<const std::uint8_t> modelData)
    : pieces_(SentencePieceProto::parseModel(modelData)) {
    // Starting at 0 keeps the minimum from rising above 0 when the scores are positive. A smallest
    // score of -12.25 gives an unknown score of -22.25.
    float minimum = 0.0f;
    for (std::size_t id = 0; id < pieces_.size(); ++id) {
        const auto& piece = pieces_[id];
        pieceToId_.insert_or_assign(piece.piece, static_cast<std::int64_t>(id));
        maxPieceLength_ = std::max(maxPieceLength_, static_cast<std::int64_t>(platform::text::scalars(piece.piece).size()));
        if (minimum > piece.score) minimum = piece.score;  // never taken by a NaN
    }
    unknownScore_ = minimum - kSpmUnknownPenalty;
    for (int byte = 0; byte < 256; ++byte) {
        char name[8];
        // Six characters and the terminator fit the buffer. The hex digits are upper case, so byte
        // 10 looks for "<0x0A>".
        std::snprintf(name, sizeof name, "<0x%02X>", byte);
        if (auto found = pieceToId_.find(std::string_view(name)); found != pieceToId_.end())
            byteToId_.emplace(static_cast<std::uint8_t>(byte), found->second);
    }
    buildPrefixTree();
}

// Written as exclusions, so a type number outside the enum also matches text.
bool SentencePieceTokenizer::matchesText(SentencePieceProto::PieceType type) {
    using Type = SentencePieceProto::PieceType;
    return type != Type::control && type != Type::unknown && type != Type::byte;
}

void SentencePieceTokenizer::buildPrefixTree() {
    // Built through a map keyed by (node, scalar), then laid out with each node's edges side by side.
    std::unordered_map<std::uint64_t, std::uint32_t> children;
    // Entry 0 is the root. A node's number is its index here, so the size of the vector is the
    // next free number.
    std::vector<std::int64_t> pieceAt(1, -1);
    for (std::size_t id = 0; id < pieces_.size(); ++id) {
        if (!matchesText(pieces_[id].type) || pieces_[id].piece.empty()) continue;
        std::uint32_t node = 0;
        for (const char32_t scalar : platform::text::scalars(pieces_[id].piece)) {
            // A scalar is at most 0x10FFFF and fits in 21 bits, so node and scalar never overlap:
            // node 3 with 'a' gives 3 * 2097152 + 97 = 6291553.
            const std::uint64_t key = static_cast<std::uint64_t>(node) << 21 | scalar;
            const auto [edge, added] = children.try_emplace(key, static_cast<std::uint32_t>(pieceAt.size()));
            if (added) pieceAt.push_back(-1);
            node = edge->second;
        }
        pieceAt[node] = static_cast<std::int64_t>(id);  // the last of several equal texts wins
    }

    std::vector<std::pair<std::uint64_t, std::uint32_t>> sorted(children.begin(), children.end());
    children = {};
    // Ordering by key puts the edges of one node side by side with their scalars ascending, which
    // the binary search in child relies on.
    std::sort(sorted.begin(), sorted.end());
    auto& nodes = prefixTree_.nodes;
    nodes.assign(pieceAt.size(), {});
    prefixTree_.edges.reserve(sorted.size());
    for (std::size_t node = 0; node < pieceAt.size(); ++node) nodes[node].piece = pieceAt[node];
    for (const auto& [key, child] : sorted) {
        auto& parent = nodes[static_cast<std::size_t>(key >> 21)];
        if (parent.edgeCount == 0) parent.firstEdge = static_cast<std::uint32_t>(prefixTree_.edges.size());
        ++parent.edgeCount;
        prefixTree_.edges.push_back({static_cast<char32_t>(key & 0x1FFFFF), child});
    }

    // Suffix links breadth first, so that every shorter node has its links before it is used.
    std::vector<std::uint32_t> queue{0};
    for (std::size_t at = 0; at < queue.size(); ++at) {
        const std::uint32_t parent = queue[at];
        for (std::uint32_t e = 0; e < nodes[parent].edgeCount; ++e) {
            const auto [scalar, child] = prefixTree_.edges[nodes[parent].firstEdge + e];
            nodes[child].length = nodes[parent].length + 1;
            // Children of the root keep both links at 0. Calling advance from the root over their
            // own scalar would return the child itself, and a node that is its own suffix would
            // make advance loop forever.
            if (parent != 0) {
                const std::uint32_t suffix = prefixTree_.advance(nodes[parent].suffix, scalar);
                nodes[child].suffix = suffix;
                // The suffix is shorter than the child, so its own link is already set. With
                // pieces "ab" and "b", the node for "ab" links to the node for "b".
                nodes[child].nextPiece = nodes[suffix].piece >= 0 ? suffix : nodes[suffix].nextPiece;
            }
            queue.push_back(child);
        }
    }
}

std::optional<std::uint32_t> SentencePieceTokenizer::PrefixTree::child(std::uint32_t node, char32_t scalar) const {
    const Node& from = nodes[node];
    const auto first = edges.begin() + from.firstEdge;
    const auto last = first + from.edgeCount;
    const auto found =
        std::lower_bound(first, last, scalar, [](const Edge& edge, char32_t value) { return edge.scalar < value; });
    // lower_bound may stop at a larger scalar, so the match has to be confirmed.
    if (found == last || found->scalar != scalar) return std::nullopt;
    return found->node;
}

// Each suffix link leads to a shorter node, so the loop ends at the root at the latest. With
// pieces "abc" and "bd", reading 'd' at "ab" finds no edge, falls back to "b" and reaches "bd".
std::uint32_t SentencePieceTokenizer::PrefixTree::advance(std::uint32_t node, char32_t scalar) const {
    while (true) {
        if (const auto next = child(node, scalar)) return *next;
        if (node == 0) return 0;
        node = nodes[node].suffix;
    }
}

std::vector<std::int64_t> SentencePieceTokenizer::encode(std::string_view text) const {
    // Without this, an empty text would be encoded as the boundary mark put in front.
    if (text.empty()) return {};
    std::string normalized(kSpmWordBoundary);
    normalized.reserve(text.size() * 2 + kSpmWordBoundary.size());
    // Going byte by byte is enough, as 0x20 never occurs inside a multi-byte UTF-8 sequence.
    for (char c : text) {
        if (c == ' ')
            normalized += kSpmWordBoundary;
        else
            normalized += c;
    }
    return viterbiEncode(normalized);
}

std::vector<std::int64_t> SentencePieceTokenizer::byteFallbackIds(char32_t scalar) const {
    std::vector<std::int64_t> ids;
    if (byteToId_.empty()) return ids;
    for (char byte : spmUtf8(scalar)) {
        const auto found = byteToId_.find(static_cast<std::uint8_t>(byte));
        // All or nothing: some of the bytes alone would not spell the scalar, so it then adds no
        // ids.
        if (found == byteToId_.end()) return {};
        ids.push_back(found->second);
    }
    return ids;
}

std::uint32_t SentencePieceTokenizer::viterbiStep(std::u32string_view chars, std::size_t end, std::uint32_t node,
                                                  std::vector<float>& best, Step& back) const {
    // The pieces ending at `end` arrive longest first, that is in ascending order of their
    // start, and the step over an unknown scalar last, as a search by start position offers them.
    node = prefixTree_.advance(node, chars[end - 1]);
    bool singleScalarPiece = false;
    // 0 can end the loop because the root never holds a piece: empty texts are left out of the
    // tree.
    for (std::uint32_t match = prefixTree_.nodes[node].piece >= 0 ? node : prefixTree_.nodes[node].nextPiece;
         match != 0; match = prefixTree_.nodes[match].nextPiece) {
        const auto& found = prefixTree_.nodes[match];
        const std::size_t start = end - found.length;
        const float candidate = best[start] + pieces_[static_cast<std::size_t>(found.piece)].score;
        if (found.length == 1) singleScalarPiece = true;
        // The strict comparison keeps the first offer on a tie. With "ab" at -3, "a" at -1 and "b"
        // at -2, both ways score -3 and "ab" stays.
        if (candidate > best[end]) {
            best[end] = candidate;
            back = {found.piece, start};
        }
    }
    // Byte fallback is no rival to a piece for the same single scalar; it is offered only where no
    // such piece exists.
    if (!singleScalarPiece) {
        const float candidate = best[end - 1] + unknownScore_;
        if (candidate > best[end]) {
            best[end] = candidate;
            back = {-1, end - 1};
        }
    }
    return node;
}

std::vector<std::int64_t> SentencePieceTokenizer::viterbiEncode(std::string_view text) const {
    const std::u32string chars = platform::text::scalars(text);
    const std::size_t n = chars.size();
    if (n == 0) return {};

    std::vector<float> best(n + 1, -std::numeric_limits<float>::infinity());
    std::vector<Step> back(n + 1);
    best[0] = 0.0f;
    std::uint32_t node = 0;
    // Must run in ascending order, since each step reads the finished scores of earlier positions
    // and the node left by the previous one.
    for (std::size_t end = 1; end <= n; ++end) node = viterbiStep(chars, end, node, best, back[end]);

    // Gathered last piece first; a scalar's byte ids go in reversed so that they end in byte order.
    std::vector<std::int64_t> ids;
    std::size_t position = n;
    while (position > 0) {
        const Step step = back[position];
        // The start lies before the position it was reached from, so the walk arrives at 0.
        position = step.start;
        if (step.id != -1) {
            ids.push_back(step.id);
        } else {
            const auto bytes = byteFallbackIds(chars[step.start]);
            ids.insert(ids.end(), bytes.rbegin(), bytes.rend());
        }
    }
    std::reverse(ids.begin(), ids.end());
    return ids;
}

// Each vector starts with an entry for the empty prefix and so stays one longer than chars_.
SentencePieceTokenizer::PrefixCount::PrefixCount(const SentencePieceTokenizer& tokenizer)
    : tokenizer_(&tokenizer), best_{0.0f}, nodes_{0}, counts_{0} {}

void SentencePieceTokenizer::PrefixCount::append(std::string_view prepared) {
    for (const char32_t scalar : platform::text::scalars(prepared)) {
        chars_.push_back(scalar);
        const std::size_t end = chars_.size();
        // viterbiStep compares against and writes best_[end], so the slot must exist and hold
        // minus infinity first.
        best_.push_back(-std::numeric_limits<float>::infinity());
        Step back;
        nodes_.push_back(tokenizer_->viterbiStep(chars_, end, nodes_.back(), best_, back));
        const std::int64_t added = back.id != -1 ? 1
                                                 : static_cast<std::int64_t>(
                                                       tokenizer_->byteFallbackIds(chars_[back.start]).size());
        // If the best last piece of a 5-scalar prefix starts at 3 and counts_[3] is 2, this entry
        // becomes 3.
        counts_.push_back(counts_[back.start] + added);
    }
}

// The state of a prefix does not depend on later scalars, so dropping the tails is enough.
// truncate(0) keeps the entries of the empty prefix, and append can go on from there.
void SentencePieceTokenizer::PrefixCount::truncate(std::size_t scalars) {
    if (scalars >= chars_.size()) return;
    chars_.resize(scalars);
    best_.resize(scalars + 1);
    nodes_.resize(scalars + 1);
    counts_.resize(scalars + 1);
}

}  // namespace coravox
