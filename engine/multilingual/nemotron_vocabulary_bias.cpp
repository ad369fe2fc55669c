/*
 * Offers the decoder tokens that start or continue a custom term. Building turns each term into a
 * piece form, indexes the vocabulary by normalized piece and puts the forms into a trie. Emitted
 * tokens then extend a bounded tail of text, and a query matches each suffix of that tail against
 * the trie to find the terms under way and the pieces that could follow. Any change to the tail
 * must drop the cached candidates, or the next query would answer for old text.
 */
#include "engine/multilingual/nemotron_vocabulary_bias.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/text/text.h"

namespace coravox {

namespace {

constexpr char32_t kBiasWordMarker = U'\u2581';

// Pieces and forms are compared scalar by scalar, so this must apply the same steps in the same
// order as pieceForm. Composition comes last because lower-casing can itself produce a decomposed
// character.
std::u32string normalizedScalars(std::string_view text) {
    return platform::text::scalars(platform::text::normalizedNFC(platform::text::lowercased(text)));
}

// Special and language-tag pieces, "<...>", compared by character as a tag check does.
bool isAngleBracketed(std::string_view piece) {
    // The byte test is a cheap way out before the text is split into characters. It is not enough
    // alone: "<" followed by a combining mark passes it, but is a different character from "<".
    if (piece.empty() || piece.front() != '<' || piece.back() != '>') return false;
    return platform::text::firstGrapheme(piece) == "<" && platform::text::lastGrapheme(piece) == ">" &&
           platform::text::graphemeCount(piece) >= 2;
}

bool containsCJK(std::string_view text) {
    for (char32_t c : platform::text::scalars(text)) {
        if (NemotronVocabularyBias::isCJK(c)) return true;
    }
    return false;
}

// Long enough to bias without firing on every short word: 3 characters, 2 for CJK.
bool surfaceFormSurvives(std::string_view form) {
    std::size_t characters = 0;
    for (const std::string& character : platform::text::graphemes(form)) {
        if (!platform::text::isWhitespace(character)) ++characters;
    }
    return characters >= (containsCJK(form) ? 2u : 3u);
}

// A weight of 0 or below is returned as it is, so that make() drops the term instead of giving it
// the default. A weight of 6 is kept, 6.5 becomes the default.
float boostOf(const CustomVocabularyTerm& term, float defaultBoost) {
    // NaN fails the comparison and so takes the default too.
    if (term.weight && *term.weight <= NemotronVocabularyBias::kMaxWeight) return *term.weight;
    return defaultBoost;
}

}  // namespace

// Kana and Hangul syllables count as well as ideographs. The answer affects both the minimum
// length of a form and whether it gets word markers.
bool NemotronVocabularyBias::isCJK(char32_t c) {
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF);
}

// "New  York" becomes "▁new▁york": a run of white space yields one marker. The first scalar
// decides for the whole form, so a form that starts with CJK gets no marker before its later words
// either.
std::u32string NemotronVocabularyBias::pieceForm(std::string_view surfaceForm) {
    const std::string normalized = platform::text::normalizedNFC(platform::text::lowercased(surfaceForm));
    const std::u32string all = platform::text::scalars(normalized);
    const bool startsCJK = !all.empty() && isCJK(all.front());
    std::u32string form;
    form.reserve(all.size() + 4);
    bool wordStart = true;
    for (const std::string& character : platform::text::graphemes(normalized)) {
        if (platform::text::isWhitespace(character)) {
            wordStart = true;
            continue;
        }
        if (wordStart && !startsCJK) form.push_back(kBiasWordMarker);
        wordStart = false;
        form += platform::text::scalars(character);
    }
    return form;
}

std::unique_ptr<NemotronVocabularyBias> NemotronVocabularyBias::make(
    const std::vector<CustomVocabularyTerm>& terms, const std::unordered_map<std::int64_t, std::string>& vocabulary,
    float defaultBoost) {
    // The constructor is private, which std::make_unique could not reach.
    std::unique_ptr<NemotronVocabularyBias> bias(new NemotronVocabularyBias());
    for (const CustomVocabularyTerm& term : terms) {
        const float boost = boostOf(term, defaultBoost);
        // Written as a negation so that a NaN default boost is dropped as well.
        if (!(boost > 0)) continue;
        auto addForm = [&](const std::string& form) {
            if (surfaceFormSurvives(form)) bias->entries_.push_back({pieceForm(form), boost});
        };
        addForm(term.text);
        if (term.aliases) {
            for (const std::string& alias : *term.aliases) addForm(alias);
        }
    }
    if (bias->entries_.empty()) return nullptr;

    // A suffix longer than the longest form cannot be the beginning of any, so older text is of no
    // use.
    for (const Entry& entry : bias->entries_) bias->tailCap_ = std::max(bias->tailCap_, entry.pieceForm.size());
    bias->tail_.reserve(bias->tailCap_ + 16);

    for (const auto& [id, piece] : vocabulary) {
        // A piece left out here is in neither map: it is never offered, and appendToken ignores
        // its id.
        if (isAngleBracketed(piece)) continue;
        std::u32string normalized = normalizedScalars(piece);
        bias->longestPiece_ = std::max(bias->longestPiece_, normalized.size());
        // Pieces that differ only in case, such as "▁Tag" and "▁tag", share one key, hence a list
        // of ids. The copy made here must come before the move below.
        bias->idsByPiece_[normalized].push_back(id);
        bias->pieceById_[id] = std::move(normalized);
    }

    bias->trie_.emplace_back();
    bias->entryTokens_.resize(bias->entries_.size());
    for (std::uint32_t i = 0; i < bias->entries_.size(); ++i) {
        const std::u32string& form = bias->entries_[i].pieceForm;
        bias->entryTokens_[i].resize(form.size());
        std::uint32_t node = 0;
        for (char32_t scalar : form) {
            auto& children = bias->trie_[node].children;
            auto at = std::lower_bound(children.begin(), children.end(), scalar,
                                       [](const auto& child, char32_t c) { return child.first < c; });
            if (at == children.end() || at->first != scalar) {
                // Nodes refer to each other by index, since growing the arena may move them.
                const auto next = static_cast<std::uint32_t>(bias->trie_.size());
                children.insert(at, {scalar, next});
                bias->trie_.emplace_back();  // invalidates `children`; not used again below
                node = next;
            } else {
                node = at->second;
            }
            // A node reached after k scalars thus lists every entry that shares those k scalars.
            // The root lists none.
            bias->trie_[node].entryIndices.push_back(i);
        }
    }

    // This has to come last: entryTokensAt needs the entries, the piece index, the longest piece
    // and the sized memo table.
    for (std::uint32_t i = 0; i < bias->entries_.size(); ++i) {
        for (std::int64_t id : bias->entryTokensAt(i, 0)) {
            bias->freshStartCandidates_.push_back({id, bias->entries_[i].boost});
        }
    }
    keepLargestPerId(bias->freshStartCandidates_);
    return bias;
}

std::optional<std::uint32_t> NemotronVocabularyBias::child(std::uint32_t node, char32_t scalar) const {
    const auto& children = trie_[node].children;
    auto at = std::lower_bound(children.begin(), children.end(), scalar,
                               [](const auto& child, char32_t c) { return child.first < c; });
    if (at == children.end() || at->first != scalar) return std::nullopt;
    return at->second;
}

// Collects the pieces that are a prefix of what remains of the form. For "▁berlin" at offset 3 it
// probes "r", "rl", "rli" and "rlin". The returned reference stays good because the memo table is
// not resized after make().
const std::vector<std::int64_t>& NemotronVocabularyBias::entryTokensAt(std::uint32_t entry, std::size_t offset) {
    static const std::vector<std::int64_t> none;
    const std::u32string& form = entries_[entry].pieceForm;
    // A term emitted in full has nothing left to offer.
    if (offset >= form.size()) return none;
    std::optional<std::vector<std::int64_t>>& memo = entryTokens_[entry][offset];
    if (memo) return *memo;
    // Filled before the search, so that an empty result is remembered too.
    memo.emplace();
    // At a term's start, a bare marker plus one letter would fire on nearly every word.
    const bool guardedStart = offset == 0 && form.front() == kBiasWordMarker;
    const std::size_t end = std::min(form.size(), offset + longestPiece_);
    std::u32string probe;
    probe.reserve(end - offset);
    std::size_t letters = 0;
    for (std::size_t i = offset; i < end; ++i) {
        probe.push_back(form[i]);
        if (form[i] != kBiasWordMarker) ++letters;
        if (probe.size() == 1 && probe.front() == kBiasWordMarker) continue;
        // For "▁berlin" the probe "▁b" is passed over and "▁be" is the first one looked up.
        if (guardedStart && letters < 2) continue;
        auto found = idsByPiece_.find(probe);
        if (found != idsByPiece_.end()) memo->insert(memo->end(), found->second.begin(), found->second.end());
    }
    return *memo;
}

void NemotronVocabularyBias::keepLargestPerId(std::vector<Candidate>& candidates) {
    // Larger boosts sort first within an id, and std::unique keeps the first of equals: {7, 4.5}
    // and {7, 6} leave {7, 6}.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.tokenId != b.tokenId ? a.tokenId < b.tokenId : a.boost > b.boost;
    });
    candidates.erase(std::unique(candidates.begin(), candidates.end(),
                                 [](const Candidate& a, const Candidate& b) { return a.tokenId == b.tokenId; }),
                     candidates.end());
}

void NemotronVocabularyBias::appendToken(std::int64_t tokenId) {
    auto found = pieceById_.find(tokenId);
    if (found == pieceById_.end()) return;
    tail_ += found->second;
    // With a cap of 9, a tail of 8 and a piece of 4 make 12, so the oldest 3 scalars go.
    if (tail_.size() > tailCap_) tail_.erase(0, tail_.size() - tailCap_);
    cached_.reset();
}

void NemotronVocabularyBias::reset() {
    tail_.clear();
    cached_.reset();
}

void NemotronVocabularyBias::restoreTail(std::u32string tail) {
    if (tail == tail_) return;  // the cached candidates still hold
    if (tail.size() > tailCap_) tail.erase(0, tail.size() - tailCap_);
    tail_ = std::move(tail);
    cached_.reset();
}

const std::vector<NemotronVocabularyBias::Candidate>& NemotronVocabularyBias::candidates() {
    if (cached_) return *cached_;
    continuations_.clear();
    const std::size_t n = tail_.size();
    // Each suffix is tried because a term may begin anywhere in the tail. With "▁ber" emitted, the
    // walk from the first scalar reaches depth 4 in "▁berlin", and the pieces that begin "lin" are
    // offered.
    for (std::size_t start = n - std::min(n, tailCap_); start < n; ++start) {
        std::optional<std::uint32_t> node = 0;
        for (std::size_t i = start; i < n && node; ++i) node = child(*node, tail_[i]);
        if (!node) continue;
        for (std::uint32_t entry : trie_[*node].entryIndices) {
            for (std::int64_t id : entryTokensAt(entry, n - start)) {
                continuations_.push_back({id, entries_[entry].boost});
            }
        }
    }
    if (continuations_.empty()) {
        cached_ = freshStartCandidates_;
        return *cached_;
    }
    // Another term may begin at this step as well, so fresh starts stay on offer. A token found
    // both ways keeps its larger boost.
    continuations_.insert(continuations_.end(), freshStartCandidates_.begin(), freshStartCandidates_.end());
    keepLargestPerId(continuations_);
    // Copied, not moved, so the scratch vector keeps its capacity for the next query.
    cached_ = continuations_;
    return *cached_;
}

}  // namespace coravox
