#include "engine/tts-frontend/sentencepiece_tokenizer.h"

#include <algorithm>
#include <cstdio>
#include <limits>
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
        std::snprintf(name, sizeof name, "<0x%02X>", byte);
        if (auto found = pieceToId_.find(std::string_view(name)); found != pieceToId_.end())
            byteToId_.emplace(static_cast<std::uint8_t>(byte), found->second);
    }
}

std::vector<std::int64_t> SentencePieceTokenizer::encode(std::string_view text) const {
    if (text.empty()) return {};
    std::string normalized(kSpmWordBoundary);
    normalized.reserve(text.size() * 2 + kSpmWordBoundary.size());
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
        if (found == byteToId_.end()) return {};
        ids.push_back(found->second);
    }
    return ids;
}

std::vector<std::int64_t> SentencePieceTokenizer::viterbiEncode(std::string_view text) const {
    const std::u32string chars = platform::text::scalars(text);
    const std::size_t n = chars.size();
    if (n == 0) return {};

    // The text rebuilt well-formed, with the byte offset of every scalar, so that pieces are
    // looked up as slices of it.
    std::string utf8;
    std::vector<std::size_t> offsets;
    offsets.reserve(n + 1);
    for (char32_t c : chars) {
        offsets.push_back(utf8.size());
        utf8 += spmUtf8(c);
    }
    offsets.push_back(utf8.size());

    struct Step {
        std::int64_t id = 0;  // -1 for the step over an unknown scalar
        std::size_t start = 0;
    };
    std::vector<float> best(n + 1, -std::numeric_limits<float>::infinity());
    std::vector<Step> back(n + 1);
    best[0] = 0.0f;

    const std::size_t longest = static_cast<std::size_t>(std::max<std::int64_t>(maxPieceLength_, 0));
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t maxLength = std::min(longest, n - i);
        bool singleScalarPiece = false;
        if (!pieceToId_.empty()) {
            for (std::size_t length = 1; length <= maxLength; ++length) {
                const std::string_view slice(utf8.data() + offsets[i], offsets[i + length] - offsets[i]);
                const auto found = pieceToId_.find(slice);
                if (found == pieceToId_.end()) continue;
                const float candidate = best[i] + pieces_[static_cast<std::size_t>(found->second)].score;
                if (length == 1) singleScalarPiece = true;
                if (candidate > best[i + length]) {
                    best[i + length] = candidate;
                    back[i + length] = {found->second, i};
                }
            }
        }
        if (!singleScalarPiece) {
            const float candidate = best[i] + unknownScore_;
            if (candidate > best[i + 1]) {
                best[i + 1] = candidate;
                back[i + 1] = {-1, i};
            }
        }
    }

    // Gathered last piece first; a scalar's byte ids go in reversed so that they end in byte order.
    std::vector<std::int64_t> ids;
    std::size_t position = n;
    while (position > 0) {
        const Step step = back[position];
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

}  // namespace coravox
