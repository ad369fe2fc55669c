#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/vocabulary/terms/custom_vocabulary.h"

namespace coravox {

// Per-step logit bonuses that steer a greedy transducer towards custom vocabulary terms. Terms
// are matched against the vocabulary's own pieces (the marker "▁" included), so no term is ever
// tokenized: at each step the bias offers the tokens that would begin a term, or continue one
// whose beginning the decoder has just emitted. Texts on both sides are lower-cased and then
// composed (NFC). Not thread-safe: one owner feeds and queries it.
class NemotronVocabularyBias {
public:
    struct Candidate {
        std::int64_t tokenId = 0;
        float boost = 0;

        friend bool operator==(const Candidate&, const Candidate&) = default;
    };

    // The boost of a term without a usable weight, as the recogniser passes it.
    static constexpr float kDefaultBoost = 4.5f;
    // Weights above this are not trusted and take the default boost.
    static constexpr float kMaxWeight = 6.0f;

    // None when no term leaves an entry: a weight of 0 or below drops its term, and a surface
    // form (the text, then each alias) needs at least 3 characters without white space, 2 when
    // it holds a CJK character. `vocabulary` maps token ids to raw pieces; pieces written
    // "<...>" (special and language-tag tokens) are never boosted.
    static std::unique_ptr<NemotronVocabularyBias> make(const std::vector<CustomVocabularyTerm>& terms,
                                                        const std::unordered_map<std::int64_t, std::string>& vocabulary,
                                                        float defaultBoost = kDefaultBoost);

    // Feeds an emitted token. A token without a boostable piece (blank, tag, unknown) changes
    // nothing, so the candidates stay cached.
    void appendToken(std::int64_t tokenId);
    // Forgets the emitted text: only the fresh-start candidates remain.
    void reset();
    // The emitted text the candidates follow, to be put back when the tokens fed since are
    // taken back (a chunk that failed half way).
    std::u32string saveTail() const { return tail_; }
    // Puts back a tail saved from this bias; the candidates follow it from the next query.
    void restoreTail(std::u32string tail);
    // The tokens to boost at the next step, each once with its largest boost, in ascending
    // token id. Recomputed at most once per emitted token; the reference stays valid until the
    // next appendToken or reset.
    const std::vector<Candidate>& candidates();

    // Inspection for diagnostics and tests.
    std::size_t entryCount() const { return entries_.size(); }
    std::size_t tailCap() const { return tailCap_; }
    const std::u32string& tail() const { return tail_; }
    bool hasCachedCandidates() const { return cached_.has_value(); }
    // The piece form of a surface form: normalized, white space dropped, "▁" before each word
    // unless the form starts with a CJK character.
    static std::u32string pieceForm(std::string_view surfaceForm);
    static bool isCJK(char32_t scalar);

private:
    struct Entry {
        std::u32string pieceForm;
        float boost = 0;
    };
    // Nodes live in one arena; children by scalar, entries listed on every node they pass.
    struct TrieNode {
        std::vector<std::pair<char32_t, std::uint32_t>> children;
        std::vector<std::uint32_t> entryIndices;
    };
    NemotronVocabularyBias() = default;

    std::optional<std::uint32_t> child(std::uint32_t node, char32_t scalar) const;
    // Token ids offered by an entry when `offset` scalars of its piece form were emitted; a
    // pure function of the two, so computed once per pair.
    const std::vector<std::int64_t>& entryTokensAt(std::uint32_t entry, std::size_t offset);
    // Sorted by id, one candidate per id with its largest boost.
    static void keepLargestPerId(std::vector<Candidate>& candidates);

    std::vector<Entry> entries_;
    std::vector<TrieNode> trie_;  // [0] is the root
    std::vector<Candidate> freshStartCandidates_;  // sorted by id, computed once
    std::unordered_map<std::u32string, std::vector<std::int64_t>> idsByPiece_;
    std::unordered_map<std::int64_t, std::u32string> pieceById_;
    std::u32string tail_;
    std::size_t tailCap_ = 0;
    std::optional<std::vector<Candidate>> cached_;
    // Per entry, per offset: the offered ids once computed.
    std::vector<std::vector<std::optional<std::vector<std::int64_t>>>> entryTokens_;
    std::size_t longestPiece_ = 0;  // in scalars; no longer probe can match
    std::vector<Candidate> continuations_;  // scratch of candidates()
};

}  // namespace coravox
