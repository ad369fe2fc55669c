#include "engine/vocabulary/decoding/ctc_beam_search.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string_view>

#include "engine/foundation/core/asr_constants.h"
#include "engine/vocabulary/decoding/ctc_greedy_decoding.h"
#include "engine/vocabulary/decoding/ctc_log_prob_array.h"

namespace coravox {

float logAddExp(float a, float b) {
    if (a == -std::numeric_limits<float>::infinity()) return b;
    if (b == -std::numeric_limits<float>::infinity()) return a;
    const float m = a <= b ? b : a;
    return m + std::log(std::exp(a - m) + std::exp(b - m));
}

namespace {

constexpr float kNoProbability = -std::numeric_limits<float>::infinity();
constexpr std::string_view kWordMarker = ASRConstants::sentencePieceWordBoundary;

// A NaN ranks below every number, so that the rankings stay strict orders.
bool scoresAbove(float a, float b) {
    if (std::isnan(b)) return !std::isnan(a);
    return a > b;
}

// Prefix hashes are extended token by token, so a key costs O(1) however long the prefix grows;
// equal hashes are still confirmed on the tokens.
constexpr std::uint64_t kEmptyPrefixHash = 0x6a09e667f3bcc908ull;
std::uint64_t extendedHash(std::uint64_t hash, std::int64_t token) {
    std::uint64_t x = hash + 0x9e3779b97f4a7c15ull * (static_cast<std::uint64_t>(token) + 1);
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    x ^= x >> 31;
    return x;
}

std::optional<std::string_view> viewOf(const std::optional<std::string>& word) {
    return word ? std::optional<std::string_view>(*word) : std::nullopt;
}

// A CtcBeam as the search carries it: the pieces of the pending word are only ever used joined,
// so they are kept joined; copying a hypothesis whose word runs long then costs one string, not
// one per piece. The pieces are recovered from the prefix at the end.
struct SearchBeam {
    std::vector<std::int64_t> prefix;
    float pBlank = kNoProbability;
    float pNonBlank = kNoProbability;
    float lmScore = 0.0f;
    std::string pendingWord;
    std::optional<std::string> prevWord;

    float totalAcoustic() const { return logAddExp(pBlank, pNonBlank); }
    float total() const { return totalAcoustic() + lmScore; }
};

// The word pieces a hypothesis holds after its prefix: the pieces since the last that starts a
// word (that one without its marker, left out when nothing remains of it), unknown ids as empty
// pieces.
std::vector<std::string> pendingPieces(const std::vector<std::int64_t>& prefix, const TokenVocabulary& vocabulary) {
    const auto pieceOf = [&](std::int64_t token) {
        const auto found = vocabulary.find(token);
        return found != vocabulary.end() ? std::string_view(found->second) : std::string_view();
    };
    std::size_t start = prefix.size();
    while (start > 0 && !pieceOf(prefix[start - 1]).starts_with(kWordMarker)) --start;
    std::vector<std::string> pieces;
    if (start > 0) {
        const std::string_view first = pieceOf(prefix[start - 1]).substr(kWordMarker.size());
        if (!first.empty()) pieces.emplace_back(first);
    }
    for (std::size_t i = start; i < prefix.size(); ++i) pieces.emplace_back(pieceOf(prefix[i]));
    return pieces;
}

// The hypotheses of the next frame, in order of arrival, keyed by prefix. Slots and their
// vectors are reused from frame to frame, so a steady search allocates next to nothing.
class NextBeams {
public:
    void reset(std::size_t expected) {
        used_ = 0;
        std::size_t size = 16;
        while (size < 2 * expected) size *= 2;
        table_.assign(size, -1);
        mask_ = size - 1;
    }
    std::size_t size() const { return used_; }
    SearchBeam& operator[](std::size_t index) { return slots_[index]; }
    std::uint64_t hashAt(std::size_t index) const { return hashes_[index]; }

    // The slot holding exactly `prefix`, or −1.
    long find(std::uint64_t hash, const std::vector<std::int64_t>& prefix) const {
        return findWhere(hash, [&](const SearchBeam& beam) { return beam.prefix == prefix; });
    }
    // The slot holding `prefix` followed by `token`, or −1.
    long findExtended(std::uint64_t hash, const std::vector<std::int64_t>& prefix, std::int64_t token) const {
        return findWhere(hash, [&](const SearchBeam& beam) {
            return beam.prefix.size() == prefix.size() + 1 && beam.prefix.back() == token &&
                   std::equal(prefix.begin(), prefix.end(), beam.prefix.begin());
        });
    }
    // A new slot for `hash`, whose fields the caller sets in full.
    SearchBeam& add(std::uint64_t hash) {
        if (used_ == slots_.size()) {
            slots_.emplace_back();
            hashes_.push_back(0);
        }
        hashes_[used_] = hash;
        std::size_t at = hash & mask_;
        while (table_[at] >= 0) at = (at + 1) & mask_;
        table_[at] = static_cast<long>(used_);
        return slots_[used_++];
    }

private:
    template <class Same>
    long findWhere(std::uint64_t hash, Same&& same) const {
        for (std::size_t at = hash & mask_; table_[at] >= 0; at = (at + 1) & mask_) {
            const auto index = static_cast<std::size_t>(table_[at]);
            if (hashes_[index] == hash && same(slots_[index])) return table_[at];
        }
        return -1;
    }

    std::vector<SearchBeam> slots_;
    std::vector<std::uint64_t> hashes_;
    std::vector<long> table_;
    std::size_t mask_ = 0;
    std::size_t used_ = 0;
};

// The `count` best ids of a frame other than the blank, best first, equal scores in ascending id
// order: the head of a stable sort by score.
void rankCandidates(const float* scores, std::size_t width, std::int64_t blankId, std::size_t count,
                    std::vector<std::int64_t>& ranked) {
    ranked.clear();
    const std::size_t eligible = width - ((blankId >= 0 && static_cast<std::size_t>(blankId) < width) ? 1 : 0);
    count = std::min(count, eligible);
    if (count == 0) return;
    if (count * 8 >= eligible) {
        for (std::size_t v = 0; v < width; ++v) {
            if (static_cast<std::int64_t>(v) != blankId) ranked.push_back(static_cast<std::int64_t>(v));
        }
        std::stable_sort(ranked.begin(), ranked.end(),
                         [&](std::int64_t a, std::int64_t b) { return scoresAbove(scores[a], scores[b]); });
        ranked.resize(count);
        return;
    }
    // Few of many: keep a short sorted list; a newcomer goes after the equal scores already in it.
    for (std::size_t v = 0; v < width; ++v) {
        const auto id = static_cast<std::int64_t>(v);
        if (id == blankId) continue;
        const float score = scores[v];
        if (ranked.size() == count) {
            if (!scoresAbove(score, scores[ranked.back()])) continue;
            ranked.pop_back();
        }
        auto at = std::find_if(ranked.begin(), ranked.end(),
                               [&](std::int64_t other) { return scoresAbove(score, scores[other]); });
        ranked.insert(at, id);
    }
}

}  // namespace

std::vector<std::vector<float>> ctcFrames(const platform::ml::MultiArray& logProbs) {
    const CtcLogProbArray array(logProbs);
    std::vector<std::vector<float>> frames(static_cast<std::size_t>(array.frameCount()));
    for (std::int64_t t = 0; t < array.frameCount(); ++t) {
        auto& frame = frames[static_cast<std::size_t>(t)];
        frame.resize(static_cast<std::size_t>(array.tokenCount()));
        for (std::int64_t v = 0; v < array.tokenCount(); ++v) frame[static_cast<std::size_t>(v)] = array.at(t, v);
    }
    return frames;
}

std::vector<CtcBeam> ctcPrefixBeams(const std::vector<std::vector<float>>& logProbs,
                                    const TokenVocabulary& vocabulary, const ARPALanguageModel* lm, int beamWidth,
                                    float lmWeight, float wordBonus, std::int64_t blankId, int tokenCandidates) {
    if (logProbs.empty() || logProbs.front().empty() || beamWidth <= 0) return {};
    const std::size_t width = logProbs.front().size();
    const auto keepAtMost = static_cast<std::size_t>(beamWidth);
    const auto candidateCount = static_cast<std::size_t>(std::max(tokenCandidates, 0));

    std::vector<SearchBeam> beams(1);
    beams[0].pBlank = 0.0f;
    std::vector<std::uint64_t> beamHashes{kEmptyPrefixHash};
    std::size_t beamCount = 1;

    NextBeams next;
    std::vector<std::int64_t> ranked;
    std::vector<const std::string*> rankedPieces;
    std::vector<float> padded;
    std::vector<float> totals;
    std::vector<std::size_t> order;

    for (const auto& frame : logProbs) {
        const float* scores = frame.data();
        if (frame.size() < width) {
            // Outside the contract; read as −∞ rather than past the frame.
            padded.assign(width, kNoProbability);
            std::copy(frame.begin(), frame.end(), padded.begin());
            scores = padded.data();
        }
        const float blankScore =
            blankId >= 0 && static_cast<std::size_t>(blankId) < frame.size() ? frame[static_cast<std::size_t>(blankId)]
                                                                              : kNoProbability;
        rankCandidates(scores, width, blankId, candidateCount, ranked);
        rankedPieces.clear();
        for (std::int64_t id : ranked) {
            const auto piece = vocabulary.find(id);
            rankedPieces.push_back(piece != vocabulary.end() ? &piece->second : nullptr);
        }

        next.reset(beamCount * (ranked.size() + 1));
        for (std::size_t b = 0; b < beamCount; ++b) {
            const SearchBeam& beam = beams[b];
            const std::uint64_t hash = beamHashes[b];
            const float acoustic = beam.totalAcoustic();
            // A copy of the hypothesis on the same prefix, for the blank and for staying on the last token.
            const auto samePrefix = [&](float pBlank, float pNonBlank) {
                SearchBeam& copy = next.add(hash);
                copy.prefix = beam.prefix;
                copy.pBlank = pBlank;
                copy.pNonBlank = pNonBlank;
                copy.lmScore = beam.lmScore;
                copy.pendingWord = beam.pendingWord;
                copy.prevWord = beam.prevWord;
            };

            const float viaBlank = blankScore + acoustic;
            if (const long at = next.find(hash, beam.prefix); at >= 0) {
                SearchBeam& same = next[static_cast<std::size_t>(at)];
                same.pBlank = logAddExp(same.pBlank, viaBlank);
            } else {
                samePrefix(viaBlank, kNoProbability);
            }

            const bool hasLast = !beam.prefix.empty();
            const std::int64_t last = hasLast ? beam.prefix.back() : 0;
            for (std::size_t k = 0; k < ranked.size(); ++k) {
                const std::int64_t token = ranked[k];
                const float p = scores[token];
                float extension;
                if (hasLast && last == token) {
                    const float stay = beam.pNonBlank + p;
                    if (const long at = next.find(hash, beam.prefix); at >= 0) {
                        SearchBeam& same = next[static_cast<std::size_t>(at)];
                        same.pNonBlank = logAddExp(same.pNonBlank, stay);
                    } else {
                        samePrefix(kNoProbability, stay);
                    }
                    // A repeated token starts a new emission only after a blank.
                    extension = beam.pBlank + p;
                } else {
                    extension = acoustic + p;
                }

                const std::uint64_t extendedKey = extendedHash(hash, token);
                if (const long at = next.findExtended(extendedKey, beam.prefix, token); at >= 0) {
                    SearchBeam& reached = next[static_cast<std::size_t>(at)];
                    reached.pNonBlank = logAddExp(reached.pNonBlank, extension);
                    continue;
                }
                // Every path to a prefix carries the same word state, so it is worked out only
                // for a prefix that is new in this frame.
                SearchBeam& grown = next.add(extendedKey);
                grown.prefix.assign(beam.prefix.begin(), beam.prefix.end());
                grown.prefix.push_back(token);
                grown.pBlank = kNoProbability;
                grown.pNonBlank = extension;
                float added = 0.0f;
                const std::string_view piece = rankedPieces[k] ? std::string_view(*rankedPieces[k]) : std::string_view();
                if (lm && piece.starts_with(kWordMarker)) {
                    if (!beam.pendingWord.empty()) {
                        added = lmWeight * lm->score(beam.pendingWord, viewOf(beam.prevWord)) + wordBonus;
                        grown.prevWord = beam.pendingWord;
                    } else {
                        grown.prevWord = beam.prevWord;
                    }
                    grown.pendingWord.assign(piece.substr(kWordMarker.size()));
                } else {
                    grown.pendingWord = beam.pendingWord;
                    if (lm) grown.pendingWord += piece;
                    grown.prevWord = beam.prevWord;
                }
                grown.lmScore = beam.lmScore + added;
            }
        }

        // Pruning: the best totals, equal ones in order of arrival.
        totals.resize(next.size());
        order.resize(next.size());
        for (std::size_t i = 0; i < next.size(); ++i) totals[i] = next[i].total();
        std::iota(order.begin(), order.end(), std::size_t{0});
        const std::size_t keep = std::min(keepAtMost, next.size());
        std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(keep), order.end(),
                          [&](std::size_t a, std::size_t b) {
                              if (scoresAbove(totals[a], totals[b])) return true;
                              if (scoresAbove(totals[b], totals[a])) return false;
                              return a < b;
                          });
        if (beams.size() < keep) beams.resize(keep);
        beamHashes.resize(std::max(beamHashes.size(), keep));
        for (std::size_t r = 0; r < keep; ++r) {
            std::swap(beams[r], next[order[r]]);
            beamHashes[r] = next.hashAt(order[r]);
        }
        beamCount = keep;
    }

    std::vector<CtcBeam> result;
    result.reserve(beamCount);
    for (std::size_t b = 0; b < beamCount; ++b) {
        SearchBeam& beam = beams[b];
        CtcBeam& out = result.emplace_back();
        out.pBlank = beam.pBlank;
        out.pNonBlank = beam.pNonBlank;
        out.lmScore = beam.lmScore;
        if (lm) {
            if (!beam.pendingWord.empty()) {
                out.lmScore += lmWeight * lm->score(beam.pendingWord, viewOf(beam.prevWord)) + wordBonus;
            }
            out.wordPieces = pendingPieces(beam.prefix, vocabulary);
        }
        out.prefix = std::move(beam.prefix);
        out.prevWord = std::move(beam.prevWord);
    }
    return result;
}

std::string ctcBeamSearch(const std::vector<std::vector<float>>& logProbs, const TokenVocabulary& vocabulary,
                          const ARPALanguageModel* lm, int beamWidth, float lmWeight, float wordBonus,
                          std::int64_t blankId, int tokenCandidates) {
    const auto beams =
        ctcPrefixBeams(logProbs, vocabulary, lm, beamWidth, lmWeight, wordBonus, blankId, tokenCandidates);
    if (beams.empty()) return {};
    const CtcBeam* winner = &beams.front();
    for (const auto& beam : beams) {
        if (beam.total() > winner->total()) winner = &beam;
    }
    return decodeCtcTokenIds(winner->prefix, vocabulary);
}

std::string ctcBeamSearch(const platform::ml::MultiArray& logProbs, const TokenVocabulary& vocabulary,
                          const ARPALanguageModel* lm, int beamWidth, float lmWeight, float wordBonus,
                          std::int64_t blankId, int tokenCandidates) {
    return ctcBeamSearch(ctcFrames(logProbs), vocabulary, lm, beamWidth, lmWeight, wordBonus, blankId,
                         tokenCandidates);
}

}  // namespace coravox
