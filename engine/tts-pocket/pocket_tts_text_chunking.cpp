#include "engine/tts-pocket/pocket_tts_text_chunking.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_set>

#include "engine/tts-pocket/pocket_tts_config.h"
#include "engine/tts-pocket/pocket_tts_frame_loop.h"
#include "platform/text/text.h"

namespace coravox::PocketTtsSynthesizer {

namespace {

namespace text = platform::text;

using WordSet = std::unordered_set<std::string_view>;

const WordSet& englishAbbreviations() {
    static const WordSet words{"dr",   "mr",  "mrs",  "ms",  "prof", "sr",  "jr",   "st",   "vs",
                               "etc",  "inc", "ltd",  "co",  "corp", "dept", "univ", "govt", "approx",
                               "avg",  "est", "gen",  "gov", "hon",  "sgt", "cpl",  "pvt",  "capt",
                               "lt",   "col", "maj",  "cmdr", "adm", "rev", "sen",  "rep"};
    return words;
}

const WordSet& frenchAbbreviations() {
    static const WordSet words{"m",   "mm",  "mme",  "mmes", "mlle", "mlles", "mtre", "mtres", "dr", "drs",
                               "pr",  "prs", "me",   "mes",  "st",   "ste",   "sts",  "stes",  "etc", "cf",
                               "ibid", "op", "cit",  "ndlr", "nb",   "p",     "pp",   "vol",   "chap", "tome",
                               "fig", "av",  "bd",   "bld",  "rte",  "no",    "nos"};
    return words;
}

bool isFrench(PocketTtsLanguage language) { return language == PocketTtsLanguage::french24L; }

const WordSet& abbreviations(PocketTtsLanguage language) {
    return isFrench(language) ? frenchAbbreviations() : englishAbbreviations();
}

// Pieces between single blanks, empty ones dropped.
std::vector<std::string> blankPieces(std::string_view s) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= s.size()) {
        std::size_t end = s.find(' ', start);
        if (end == std::string_view::npos) end = s.size();
        if (end > start) pieces.emplace_back(s.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::string joinedWithBlanks(const std::vector<std::string>& words) {
    std::string joined;
    for (const std::string& word : words) {
        if (!joined.empty()) joined += ' ';
        joined += word;
    }
    return joined;
}

// Steps the chunk planner shares with prepareText: trimming, straight quotes, the French
// guillemets and no-break spaces, single blanks.
std::string normalisedText(std::string_view input, PocketTtsLanguage language) {
    std::string s = text::trimmingWhitespaceAndNewlines(input);
    s = text::replacingAll(std::move(s), "\u2018", "'");
    s = text::replacingAll(std::move(s), "\u2019", "'");
    s = text::replacingAll(std::move(s), "\u201C", "\"");
    s = text::replacingAll(std::move(s), "\u201D", "\"");
    if (isFrench(language)) {
        s = text::replacingAll(std::move(s), "\u00AB", "\"");
        s = text::replacingAll(std::move(s), "\u00BB", "\"");
        s = text::replacingAll(std::move(s), "\u00A0", " ");
        s = text::replacingAll(std::move(s), "\u202F", " ");
    }
    return collapseWhitespace(s);
}

struct Budget {
    const SentencePieceTokenizer& tokenizer;
    std::int64_t maxTokens;
    std::int64_t voiceCachePosition;
    PocketTtsLanguage language;

    // The prepared text's tokens within the ceiling, and its tokens, the voice and the frames it
    // is expected to generate within the cache.
    bool preparedFits(std::string_view prepared) const {
        const std::int64_t tokens = tokenCount(prepared, tokenizer);
        if (tokens > maxTokens) return false;
        // A sum past the 64-bit range is past the cache too.
        std::int64_t used = 0;
        if (__builtin_add_overflow(tokens, voiceCachePosition, &used) ||
            __builtin_add_overflow(used, estimatedFrames(prepared), &used)) {
            return false;
        }
        return used <= PocketTtsConstants::kvCacheMaxLen;
    }
    bool fits(std::string_view s, bool isMidSentence = false) const {
        return preparedFits(prepareText(s, isMidSentence, language).first);
    }
};

}  // namespace

std::int64_t tokenCount(std::string_view s, const SentencePieceTokenizer& tokenizer) {
    if (s.empty()) return 0;
    // Marked in one pass: replacing blank by blank in place moves the rest of a long text each time.
    return static_cast<std::int64_t>(tokenizer.viterbiEncode(wordStartMarked(s)).size());
}

std::string collapseWhitespace(std::string_view s) {
    std::u32string out;
    bool inRun = false;
    for (char32_t c : text::scalars(s)) {
        if (text::isWhitespaceScalar(c)) {
            if (!inRun) out.push_back(U' ');
            inRun = true;
        } else {
            out.push_back(c);
            inRun = false;
        }
    }
    return text::fromScalars(out);
}

std::pair<std::string, std::int64_t> prepareText(std::string_view input, bool isMidSentence,
                                                 PocketTtsLanguage language) {
    std::string s = normalisedText(input, language);
    // Blank text gets no padding: there is nothing to say.
    if (text::trimmingWhitespace(s).empty()) return {std::string(), PocketTtsConstants::longTextExtraFrames};
    if (isMidSentence) return {std::move(s), PocketTtsConstants::longTextExtraFrames};

    while (!s.empty() && (s.back() == ',' || s.back() == ';' || s.back() == ':')) s.pop_back();
    s = text::trimmingWhitespace(s);
    if (text::isLetter(text::firstGrapheme(s))) s = text::capitalizedFirst(s);
    if (!s.empty() && s.back() != '.' && s.back() != '!' && s.back() != '?') s += '.';

    if (static_cast<std::int64_t>(blankPieces(s).size()) < PocketTtsConstants::shortTextWordThreshold) {
        return {std::string(8, ' ') + s, PocketTtsConstants::shortTextPadFrames};
    }
    return {std::move(s), PocketTtsConstants::longTextExtraFrames};
}

std::int64_t estimatedFrames(std::string_view s) {
    const double framesPerSecond = static_cast<double>(PocketTtsConstants::audioSampleRate) /
                                   static_cast<double>(PocketTtsConstants::samplesPerFrame);
    const double words = static_cast<double>(text::words(s).size());
    const auto frames = static_cast<std::int64_t>(std::ceil((words * 0.5 + 2.0) * framesPerSecond));
    return frames < 1 ? 1 : frames;
}

std::int64_t frameLimit(std::string_view s) {
    const double framesPerSecond = static_cast<double>(PocketTtsConstants::audioSampleRate) /
                                   static_cast<double>(PocketTtsConstants::samplesPerFrame);
    const double words = static_cast<double>(blankPieces(s).size());
    return static_cast<std::int64_t>((words + 2.0) * framesPerSecond);
}

std::vector<std::string> splitSentences(std::string_view s, PocketTtsLanguage language) {
    const std::vector<std::string> characters = text::graphemes(s);
    const WordSet& abbreviationSet = abbreviations(language);
    std::vector<std::string> sentences;
    std::string current;
    // Where the sentence's text starts in `current`, past leading white space (npos: none yet).
    std::size_t contentStart = std::string::npos;
    auto finish = [&] {
        std::string trimmed = text::trimmingWhitespace(current);
        if (!trimmed.empty()) sentences.push_back(std::move(trimmed));
        current.clear();
        contentStart = std::string::npos;
    };
    // The last blank-separated word before the period just appended. Only the word is looked
    // at, never the whole sentence, so each period costs as much as its word.
    auto lastWord = [&] {
        std::size_t end = current.size() - 1;
        while (end > contentStart && current[end - 1] == ' ') --end;
        std::size_t begin = end;
        while (begin > contentStart && current[begin - 1] != ' ') --begin;
        return std::string_view(current).substr(begin, end - begin);
    };
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const std::string& character = characters[i];
        if (contentStart == std::string::npos && !text::trimmingWhitespace(character).empty()) {
            contentStart = current.size();
        }
        current += character;
        if (character == "!" || character == "?") {
            finish();
        } else if (character == ".") {
            const std::string_view word = lastWord();
            const bool abbreviation = abbreviationSet.contains(text::lowercased(word));
            const bool initial = text::graphemeCount(word) == 1 && text::isUppercase(word);
            const bool decimalPoint = i + 1 < characters.size() && text::isNumber(characters[i + 1]);
            if (!abbreviation && !initial && !decimalPoint) finish();
        }
    }
    finish();
    return sentences;
}

std::vector<std::string> splitClauses(std::string_view s) {
    const std::vector<std::string> characters = text::graphemes(s);
    std::vector<std::string> clauses;
    std::string current;
    auto finish = [&] {
        std::string trimmed = text::trimmingWhitespace(current);
        if (!trimmed.empty()) clauses.push_back(std::move(trimmed));
        current.clear();
    };
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const std::string& character = characters[i];
        current += character;
        if (character == ";" || character == ":") {
            finish();
        } else if (character == ",") {
            const bool thousandsSeparator = i > 0 && i + 1 < characters.size() &&
                                            text::isNumber(characters[i - 1]) && text::isNumber(characters[i + 1]);
            if (!thousandsSeparator) finish();
        }
    }
    finish();
    return clauses;
}

std::vector<std::string> splitAtWords(std::string_view s, const SentencePieceTokenizer& tokenizer,
                                      std::int64_t maxTokens, std::int64_t voiceCachePosition,
                                      PocketTtsLanguage language) {
    const Budget budget{tokenizer, maxTokens, voiceCachePosition, language};
    const std::vector<std::string> words = blankPieces(s);
    if (words.size() < 2) return {std::string(s)};

    std::vector<std::vector<std::string>> pieces;
    std::vector<std::string> current;
    for (const std::string& word : words) {
        std::vector<std::string> candidate = current;
        candidate.push_back(word);
        if (current.empty() || budget.fits(joinedWithBlanks(candidate))) {
            current = std::move(candidate);
        } else {
            pieces.push_back(std::move(current));
            current = {word};
        }
    }
    if (!current.empty()) pieces.push_back(std::move(current));

    // A lone word at the end sounds clipped: borrow the previous piece's last word when both
    // still fit.
    if (pieces.size() >= 2 && pieces.back().size() == 1 && pieces[pieces.size() - 2].size() >= 2) {
        std::vector<std::string> head = pieces[pieces.size() - 2];
        std::vector<std::string> tail{head.back()};
        head.pop_back();
        tail.push_back(pieces.back().front());
        if (budget.fits(joinedWithBlanks(head)) && budget.fits(joinedWithBlanks(tail))) {
            pieces[pieces.size() - 2] = std::move(head);
            pieces.back() = std::move(tail);
        }
    }

    std::vector<std::string> result;
    result.reserve(pieces.size());
    for (const auto& piece : pieces) result.push_back(joinedWithBlanks(piece));
    return result;
}

std::vector<std::string> splitLongSentence(std::string_view sentence, const SentencePieceTokenizer& tokenizer,
                                           std::int64_t maxTokens, std::int64_t voiceCachePosition,
                                           PocketTtsLanguage language) {
    const Budget budget{tokenizer, maxTokens, voiceCachePosition, language};
    std::vector<std::string> result;
    std::string current;
    for (const std::string& piece : splitClauses(sentence)) {
        std::string candidate = current.empty() ? piece : current + " " + piece;
        if (budget.fits(candidate)) {
            current = std::move(candidate);
            continue;
        }
        if (!current.empty()) result.push_back(std::move(current));
        current.clear();
        if (budget.fits(piece)) {
            current = piece;
        } else {
            for (std::string& words : splitAtWords(piece, tokenizer, maxTokens, voiceCachePosition, language)) {
                result.push_back(std::move(words));
            }
        }
    }
    if (!current.empty()) result.push_back(std::move(current));
    if (result.empty()) result.emplace_back(sentence);
    return result;
}

std::vector<TextChunk> chunkText(std::string_view input, const SentencePieceTokenizer& tokenizer,
                                 std::int64_t maxTokens, std::int64_t preferredTokens,
                                 std::int64_t voiceCachePosition, PocketTtsLanguage language) {
    const Budget budget{tokenizer, maxTokens, voiceCachePosition, language};
    const std::int64_t target = std::min(preferredTokens, maxTokens);
    std::string normalised = normalisedText(input, language);
    // Blank text says nothing: no chunk, so no frame is generated for it.
    if (text::trimmingWhitespace(normalised).empty()) return {};

    if (tokenCount(normalised, tokenizer) <= target && budget.fits(normalised)) {
        return {TextChunk{std::move(normalised), false}};
    }

    std::vector<TextChunk> pieces;
    for (std::string& sentence : splitSentences(normalised, language)) {
        if (budget.fits(sentence)) {
            pieces.push_back(TextChunk{std::move(sentence), false});
            continue;
        }
        bool first = true;
        for (std::string& piece : splitLongSentence(sentence, tokenizer, maxTokens, voiceCachePosition, language)) {
            pieces.push_back(TextChunk{std::move(piece), !first});
            first = false;
        }
    }
    if (pieces.empty()) return {TextChunk{std::move(normalised), false}};

    std::vector<TextChunk> chunks;
    TextChunk current = std::move(pieces.front());
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        TextChunk& next = pieces[i];
        bool startNew = next.isMidSentence != current.isMidSentence;
        std::string candidate;
        if (!startNew) {
            candidate = current.text + " " + next.text;
            startNew = tokenCount(candidate, tokenizer) > target ||
                       !budget.preparedFits(prepareText(candidate, current.isMidSentence, language).first);
        }
        if (startNew) {
            chunks.push_back(std::move(current));
            current = std::move(next);
        } else {
            current.text = std::move(candidate);
        }
    }
    chunks.push_back(std::move(current));
    return chunks;
}

}  // namespace coravox::PocketTtsSynthesizer
