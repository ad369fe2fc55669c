/*
 * Sends text through the C text-normalisation library and returns owned strings, falling back to
 * the input when the library yields nothing. The sentence forms add a detour: words such as "dot"
 * that a tagger reads as ordinary words are swapped for private-use characters, the library
 * rewrites the rest, and the words are put back afterwards. The tagger comes from a factory held
 * by the normalizer, and the default one judges a word by the word before it. Masking and
 * restoring belong together, since the map made by the first is what the second needs.
 */
#include "engine/tts-frontend/text_normalizer.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "engine/tts-frontend/library_string.h"
#include "platform/text/text.h"
#include "text-normalisation/textproc.h"

namespace coravox {
namespace {

using CTextFunction = char* (*)(const char*);

// The C interface reads up to the first NUL, so a text holding one arrives cut there.
std::string callTextFunction(CTextFunction function, std::string_view input) {
    // A string_view need not end in NUL, so the C call gets a terminated copy that stays alive
    // until the result has been taken over.
    const std::string terminated(input);
    auto result = takeLibraryString(function(terminated.c_str()));
    // The fallback copies the whole view, so bytes after an embedded NUL are kept here although
    // the library did not see them.
    return result ? std::move(*result) : std::string(input);
}

// The nine words are ASCII, and no non-ASCII scalar lower-cases to one of their letters, so an
// ASCII lower-casing decides membership as a full one would.
std::string asciiLowercased(std::string_view word) {
    std::string lower(word);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

bool isSymbolWord(std::string_view word) {
    return TextNormalizer::spokenSymbolWords().contains(asciiLowercased(word));
}

// The words are views into `text` and must not outlive it. A plain space is the one separator:
// "a\tdot" stays a single word, and runs of spaces yield no empty words.
std::vector<std::string_view> splitAtSpaces(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

void appendUtf8(std::string& out, char32_t c) {
    out += platform::text::fromScalars(std::u32string_view(&c, 1));
}

// Rejects surrogates and values above the Unicode range, neither of which can be encoded as UTF-8.
bool isValidScalar(char32_t c) { return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

bool isOrdinaryWordClass(LexicalClass c) {
    return c == LexicalClass::noun || c == LexicalClass::verb || c == LexicalClass::adjective ||
           c == LexicalClass::adverb;
}

// Keeps a view of the text, not a copy, so the text must outlive the tagger. protectSymbolWords
// meets this by dropping its tagger before it returns.
class HeuristicLexicalTagger final : public LexicalTagger {
public:
    explicit HeuristicLexicalTagger(std::string_view text) : text_(text) {
        std::size_t pos = 0;
        while (pos < text_.size()) {
            // The lead byte alone gives the length. It is at least 1, so the loop advances even on
            // a stray continuation byte, and the min below clips a sequence cut off by the end of
            // the text.
            const std::size_t length = sequenceLength(static_cast<unsigned char>(text_[pos]));
            const std::size_t end = std::min(text_.size(), pos + length);
            const auto decoded = platform::text::scalars(text_.substr(pos, end - pos));
            // A piece that decodes to nothing still gets a unit, so the offsets cover the whole
            // text.
            units_.push_back({pos, decoded.empty() ? U'\uFFFD' : decoded.front()});
            pos = end;
        }
    }

    // Finds the unit at the position, rewinds to the start of its word, then looks up the word
    // before it. In "show the dot", position 9 is the "d"; the space at 8 is skipped, bytes 5 to 7
    // give "the", and the answer is noun. Position 10 rewinds to 9 and gives the same.
    std::optional<LexicalClass> lexicalClassAt(std::size_t position) const override {
        std::size_t index = 0;
        while (index < units_.size() && units_[index].offset < position) ++index;
        // Past the end, or inside a multi-byte scalar: no unit starts there, so there is no tag.
        if (index == units_.size() || units_[index].offset != position) return std::nullopt;
        if (!isWordScalar(units_[index].scalar)) return LexicalClass::other;
        while (index > 0 && isWordScalar(units_[index - 1].scalar)) --index;

        // The word before, across plain spaces only: a mark in between cuts the context.
        std::size_t end = index;
        while (end > 0 && (units_[end - 1].scalar == U' ' || units_[end - 1].scalar == U'\t')) --end;
        // Something other than a space or tab touches the word, as in "(dot", so there is no word
        // before to read.
        if (end == index && index > 0) return LexicalClass::other;
        std::size_t start = end;
        while (start > 0 && isWordScalar(units_[start - 1].scalar)) --start;
        // Either the word opens the text or a mark stopped the walk, as the comma does in "the,
        // dot".
        if (start == end) return LexicalClass::other;
        const std::size_t endByte = end < units_.size() ? units_[end].offset : text_.size();
        const std::string previous = platform::text::lowercased(
            text_.substr(units_[start].offset, endByte - units_[start].offset));
        if (nounMarkers().contains(previous)) return LexicalClass::noun;
        if (verbMarkers().contains(previous)) return LexicalClass::verb;
        return LexicalClass::other;
    }

private:
    struct Unit {
        std::size_t offset;
        char32_t scalar;
    };

    // Continuation bytes and ASCII both count as one byte, so malformed input is stepped through
    // byte by byte.
    static std::size_t sequenceLength(unsigned char lead) {
        if (lead >= 0xF0) return 4;
        if (lead >= 0xE0) return 3;
        if (lead >= 0xC0) return 2;
        return 1;
    }

    // Both apostrophe forms belong to a word, which keeps "don't" in one piece for the marker
    // lookup.
    static bool isWordScalar(char32_t c) {
        return platform::text::isLetterScalar(c) || platform::text::isNumberScalar(c) || c == U'\'' ||
               c == U'\u2019';
    }

    // Besides determiners this holds common adjectives and ordinals, so "the small dot" is a noun
    // by way of "small". Entries must be lower case, because the preceding word is lower-cased
    // before the lookup.
    static const std::set<std::string>& nounMarkers() {
        static const std::set<std::string> words{
            "the",   "a",     "an",   "this",    "that", "these", "those", "each",  "every", "my",
            "your",  "his",   "her",  "its",     "our",  "their", "no",    "any",   "some",  "another",
            "which", "whose", "what", "one's",   "big",  "small", "little", "tiny", "red",   "black",
            "white", "green", "blue", "single", "long", "short", "first", "last",  "next",  "same",
        };
        return words;
    }

    static const std::set<std::string>& verbMarkers() {
        static const std::set<std::string> words{
            "to",    "will", "would", "can",  "could", "shall", "should", "must", "may",  "might",
            "please", "don't", "didn't", "i", "we",    "you",   "they",   "let's", "let", "just",
        };
        return words;
    }

    std::string_view text_;
    std::vector<Unit> units_;
};

}  // namespace

std::unique_ptr<LexicalTagger> makeHeuristicLexicalTagger(std::string_view text) {
    return std::make_unique<HeuristicLexicalTagger>(text);
}

TextNormalizer::TextNormalizer() : TextNormalizer(makeHeuristicLexicalTagger) {}

TextNormalizer::TextNormalizer(LexicalTaggerFactory taggerFactory) : taggerFactory_(std::move(taggerFactory)) {}

TextNormalizer& TextNormalizer::shared() {
    static TextNormalizer instance;
    return instance;
}

// Entries must be lower-case ASCII, since isSymbolWord folds just A to Z before looking a word up.
const std::set<std::string>& TextNormalizer::spokenSymbolWords() {
    static const std::set<std::string> words{"period", "dash", "colon", "pipe",   "slash",
                                             "dot",    "plus", "hash",  "percent"};
    return words;
}

std::string TextNormalizer::normalize(std::string_view text) const {
    return callTextFunction(textproc_normalize, text);
}

std::string TextNormalizer::tnNormalize(std::string_view text) const {
    return callTextFunction(textproc_tn_normalize, text);
}

std::string TextNormalizer::tnNormalizeSentence(std::string_view text) const {
    return callTextFunction(textproc_tn_normalize_sentence, text);
}

std::string TextNormalizer::normalizeSentence(std::string_view text) const {
    const ProtectedText masked = protectSymbolWords(text);
    auto result = takeLibraryString(textproc_normalize_sentence(masked.text.c_str()));
    // Returns the caller's text and not the masked copy, so neither placeholders nor collapsed
    // spaces show up when the library gives nothing.
    if (!result) return std::string(text);
    return restoreProtectedWords(*result, masked.placeholders);
}

std::string TextNormalizer::normalizeSentence(std::string_view text, std::uint32_t maxSpanTokens) const {
    const ProtectedText masked = protectSymbolWords(text);
    // The "second" guard is on, as in the library's own sentence form, so a span of 0 gives the
    // same result as normalizeSentence(text).
    auto result = takeLibraryString(textproc_normalize_sentence_with_options(masked.text.c_str(), 0, maxSpanTokens, 1));
    if (!result) return std::string(text);
    return restoreProtectedWords(*result, masked.placeholders);
}

ASRResult TextNormalizer::normalize(const ASRResult& result) const {
    std::string normalized = normalizeSentence(result.text);
    // Comparing in NFC means that a mere difference between composed and decomposed characters
    // counts as no change, and the result goes back whole.
    if (platform::text::normalizedNFC(normalized) == platform::text::normalizedNFC(result.text)) return result;
    // Fields not copied below keep their defaults, which is how performanceMetrics ends up empty
    // after a rewrite. A field added to ASRResult needs a line here to survive.
    ASRResult rewritten;
    rewritten.text = std::move(normalized);
    rewritten.confidence = result.confidence;
    rewritten.duration = result.duration;
    rewritten.processingTime = result.processingTime;
    // The timings still spell the recognised words; they are not re-aligned.
    rewritten.tokenTimings = result.tokenTimings;
    rewritten.ctcDetectedTerms = result.ctcDetectedTerms;
    rewritten.ctcAppliedTerms = result.ctcAppliedTerms;
    return rewritten;
}

void TextNormalizer::addRule(std::string_view spoken, std::string_view written) const {
    // The temporary strings live until the full call expression ends, so both pointers stay valid
    // while the library reads them.
    textproc_add_rule(std::string(spoken).c_str(), std::string(written).c_str());
}

bool TextNormalizer::removeRule(std::string_view spoken) const {
    return textproc_remove_rule(std::string(spoken).c_str());
}

void TextNormalizer::clearRules() const { textproc_clear_rules(); }

std::int64_t TextNormalizer::ruleCount() const {
    return static_cast<std::uint32_t>(textproc_rule_count());
}

std::optional<std::string> TextNormalizer::version() const {
    // The library's own static text: copied, never released.
    const char* text = textproc_version();
    if (text == nullptr) return std::nullopt;
    return std::string(text);
}

ProtectedText TextNormalizer::protectSymbolWords(std::string_view input) const {
    const std::vector<std::string_view> words = splitAtSpaces(input);
    bool anySymbolWord = false;
    for (auto word : words) anySymbolWord = anySymbolWord || isSymbolWord(word);
    // Without a symbol word the text goes on byte for byte, original spacing included, and no
    // tagger is made.
    if (!anySymbolWord) return {std::string(input), {}};

    const std::unique_ptr<LexicalTagger> tagger = taggerFactory_(input);
    ProtectedText out;
    // U+E000 opens the Private Use Area, whose characters have no assigned meaning in Unicode.
    char32_t next = 0xE000;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view word = words[i];
        // Words are rejoined with single spaces, so "  hello   DOT  x " becomes "hello DOT x" even
        // if nothing ends up protected.
        if (i > 0) out.text += ' ';
        bool protect = false;
        if (isSymbolWord(word)) {
            // The first place the word's text occurs decides, even inside a longer word.
            const std::size_t at = input.find(word);
            const auto tag = at == std::string_view::npos ? std::nullopt : tagger->lexicalClassAt(at);
            // A text of one word stays unprotected whatever its tag: a lone "period" is taken as
            // the mark.
            protect = tag && isOrdinaryWordClass(*tag) && words.size() >= 2 && isValidScalar(next);
        }
        if (protect) {
            appendUtf8(out.text, next);
            // The word is stored as spelled, so "Dot" comes back with its capital. A repeated word
            // gets a new placeholder for each protected occurrence.
            out.placeholders.emplace(next, std::string(word));
            ++next;
        } else {
            out.text += word;
        }
    }
    return out;
}

std::string TextNormalizer::restoreProtectedWords(std::string_view text, const ProtectedWords& placeholders) {
    std::string restored(text);
    for (const auto& [placeholder, word] : placeholders) {
        std::string mark;
        appendUtf8(mark, placeholder);
        std::string replaced;
        std::size_t start = 0;
        for (std::size_t at = restored.find(mark); at != std::string::npos; at = restored.find(mark, start)) {
            replaced.append(restored, start, at - start);
            replaced += word;
            start = at + mark.size();
        }
        // Copies the tail after the last match, or the entire text when there was none.
        replaced.append(restored, start);
        restored = std::move(replaced);
    }
    return restored;
}

}  // namespace coravox
