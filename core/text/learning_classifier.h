#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/text/normalization_options.h"

namespace velmar {

// One lesson of a hand edit: a term for the personal dictionary (the misheard
// alias replaced by its canonical form), a filler word to drop, or the time
// or date style the user prefers.
class LearningCandidate {
public:
    enum class Kind { term, filler, timeStyle, dateStyle };

    struct Term {
        std::string canonical;
        std::string alias;
        bool operator==(const Term&) const = default;
    };

    static LearningCandidate term(std::string canonical, std::string alias) {
        return LearningCandidate(Term{std::move(canonical), std::move(alias)});
    }
    // The word lower-cased and stripped of surrounding punctuation.
    static LearningCandidate filler(std::string word) { return LearningCandidate(Filler{std::move(word)}); }
    static LearningCandidate timeStyle(NormalizationOptions::TimeStyle style) { return LearningCandidate(style); }
    static LearningCandidate dateStyle(NormalizationOptions::DateStyle style) { return LearningCandidate(style); }

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    // The payload of the matching kind, else null or none.
    const Term* asTerm() const { return std::get_if<Term>(&value_); }
    const std::string* asFiller() const {
        const Filler* filler = std::get_if<Filler>(&value_);
        return filler ? &filler->word : nullptr;
    }
    std::optional<NormalizationOptions::TimeStyle> asTimeStyle() const;
    std::optional<NormalizationOptions::DateStyle> asDateStyle() const;

    // For display: ‹Praze ← praze›, ‹výplňové: no›, ‹čas: 9.30›, ‹datum: 16.10.2026›.
    // A style shows its fixed sample, not the user's text.
    std::string title() const;

    bool operator==(const LearningCandidate&) const = default;

private:
    struct Filler {
        std::string word;
        bool operator==(const Filler&) const = default;
    };
    // In the order of Kind.
    using Value = std::variant<Term, Filler, NormalizationOptions::TimeStyle, NormalizationOptions::DateStyle>;
    explicit LearningCandidate(Value value) : value_(std::move(value)) {}
    Value value_;
};

struct LearningResult {
    // In text order, no two with the same title.
    std::vector<LearningCandidate> candidates;
    // Rewritten words over the token count of the first text, 0 to 1.
    double rewriteRatio = 0;
    // Paragraphs the edited text has more than the first; never negative.
    std::int64_t addedParagraphs = 0;

    bool operator==(const LearningResult&) const = default;
};

// Tells what a hand edit of an inserted or stored dictation teaches. A high
// rewrite ratio or added paragraphs mark a rewrite rather than a correction;
// the caller decides what to do with that.
struct LearningClassifier {
    LearningClassifier() = default;

    // `original` as inserted or stored, `edited` the user's version. Pure;
    // never fails.
    static LearningResult classify(std::string_view original, std::string_view edited);

    // Words that dictation should drop when the user deletes them. Tested one
    // word at a time, so the two-word entry never matches a word.
    static const std::set<std::string, std::less<>>& knownFillers();
};

}  // namespace velmar
