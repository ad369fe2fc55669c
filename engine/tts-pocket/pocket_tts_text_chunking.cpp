#include "engine/tts-pocket/pocket_tts_text_chunking.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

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

std::int64_t framesForWords(std::size_t wordCount) {
    const double framesPerSecond = static_cast<double>(PocketTtsConstants::audioSampleRate) /
                                   static_cast<double>(PocketTtsConstants::samplesPerFrame);
    const double words = static_cast<double>(wordCount);
    const auto frames = static_cast<std::int64_t>(std::ceil((words * 0.5 + 2.0) * framesPerSecond));
    return frames < 1 ? 1 : frames;
}

struct Budget {
    const SentencePieceTokenizer& tokenizer;
    std::int64_t maxTokens;
    std::int64_t voiceCachePosition;
    PocketTtsLanguage language;

    // The prepared text's tokens within the ceiling, and its tokens, the voice and the frames it
    // is expected to generate within the cache.
    bool preparedFits(std::string_view prepared) const {
        // The frames alone can rule a long text out before it is tokenised.
        const std::int64_t frames = estimatedFrames(prepared);
        if (!framesLeaveRoom(frames)) return false;
        return countsFit(tokenCount(prepared, tokenizer), frames);
    }
    bool framesLeaveRoom(std::int64_t frames) const {
        std::int64_t used = 0;
        return !__builtin_add_overflow(voiceCachePosition, frames, &used) && used <= PocketTtsConstants::kvCacheMaxLen;
    }
    bool countsFit(std::int64_t tokens, std::int64_t frames) const {
        if (tokens > maxTokens) return false;
        // A sum past the 64-bit range is past the cache too.
        std::int64_t used = 0;
        if (__builtin_add_overflow(tokens, voiceCachePosition, &used) || __builtin_add_overflow(used, frames, &used)) {
            return false;
        }
        return used <= PocketTtsConstants::kvCacheMaxLen;
    }
    bool fits(std::string_view s, bool isMidSentence = false) const {
        return preparedFits(prepareText(s, isMidSentence, language).first);
    }
};

// A word that prepareText leaves as it is inside a text of such words joined by single blanks:
// nothing to normalise, trim or split.
bool isPlainWord(const std::string& word, PocketTtsLanguage language) {
    if (!word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c > ' ' && c < 0x7F; })) return true;
    return !word.empty() && normalisedText(word, language) == word && text::trimmingWhitespace(word) == word &&
           text::words(word).size() == 1;
}

// The words of one piece with the fit check of splitAtWords. A piece of plain words with as many
// words as escape the short-text padding is prepared as its first word capitalised, the words
// between as they are and its last word with closing punctuation; so its tokens are counted
// word by word, the counted prefix kept between calls, and only the added word is read. Any
// other piece gets the whole check, as do pieces too short to be past the padding.
class PieceWords {
public:
    explicit PieceWords(const Budget& budget) : budget_(budget), counted_(budget.tokenizer) {}

    bool empty() const { return words_.empty(); }

    // Whether the piece with `word` added fits as budget.fits of the joined words says.
    bool fitsWith(const std::string& word) {
        const std::size_t wordCount = words_.size() + 1;
        const std::optional<std::string> last = plain_ &&
                                                        static_cast<std::int64_t>(wordCount) >=
                                                            PocketTtsConstants::shortTextWordThreshold &&
                                                        isPlainWord(word, budget_.language)
                                                    ? preparedLastWord(word)
                                                    : std::nullopt;
        if (!last) {
            std::vector<std::string> candidate = words_;
            candidate.push_back(word);
            return budget_.fits(joinedWithBlanks(candidate));
        }
        const std::int64_t frames = framesForWords(wordCount);
        if (!budget_.framesLeaveRoom(frames)) return false;
        countAll();
        const std::size_t mark = counted_.length();
        counted_.append("\u2581" + *last);
        const std::int64_t tokens = counted_.ids();
        counted_.truncate(mark);
        return budget_.countsFit(tokens, frames);
    }

    void add(const std::string& word) {
        if (plain_) {
            plain_ = isPlainWord(word, budget_.language) &&
                     (!words_.empty() || static_cast<unsigned char>(word.front()) < 0x80);
        }
        words_.push_back(word);
    }

    std::vector<std::string> take() {
        counted_.truncate(0);
        countedWords_ = 0;
        plain_ = true;
        return std::exchange(words_, {});
    }

private:
    void countAll() {
        for (; countedWords_ < words_.size(); ++countedWords_) {
            counted_.append("\u2581" + (countedWords_ == 0 ? preparedFirstWord(words_.front()) : words_[countedWords_]));
        }
    }
    // Begun with an ASCII character, its first grapheme is the text's first: capitalised alone.
    static std::string preparedFirstWord(const std::string& word) {
        return text::isLetter(text::firstGrapheme(word)) ? text::capitalizedFirst(word) : word;
    }
    // Trailing clause marks dropped and a period added when no sentence end is left; none for a
    // word that would be dropped whole or leave white space behind.
    static std::optional<std::string> preparedLastWord(std::string word) {
        while (!word.empty() && (word.back() == ',' || word.back() == ';' || word.back() == ':')) word.pop_back();
        if (word.empty() || text::trimmingWhitespace(word) != word) return std::nullopt;
        if (word.back() != '.' && word.back() != '!' && word.back() != '?') word += '.';
        return word;
    }

    const Budget& budget_;
    std::vector<std::string> words_;
    // Every word plain and the first begun with an ASCII character.
    bool plain_ = true;
    SentencePieceTokenizer::PrefixCount counted_;
    std::size_t countedWords_ = 0;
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

std::int64_t estimatedFrames(std::string_view s) { return framesForWords(text::words(s).size()); }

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
    // Without a clause mark the text is one clause, and a well-formed one comes back from the
    // grapheme walk as it went in: no need to walk it.
    if (s.find_first_of(",;:") == std::string_view::npos && text::wellFormedUtf8(s) == s) {
        std::string trimmed = text::trimmingWhitespace(s);
        if (trimmed.empty()) return {};
        return {std::move(trimmed)};
    }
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
    PieceWords current(budget);
    for (const std::string& word : words) {
        if (!current.empty() && !current.fitsWith(word)) pieces.push_back(current.take());
        current.add(word);
    }
    if (!current.empty()) pieces.push_back(current.take());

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
        // Alone, the candidate was the piece.
        const bool pieceFits = !current.empty() && budget.fits(piece);
        if (!current.empty()) result.push_back(std::move(current));
        current.clear();
        if (pieceFits) {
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

    const bool wholeFits = budget.fits(normalised);
    if (wholeFits && tokenCount(normalised, tokenizer) <= target) return {TextChunk{std::move(normalised), false}};

    std::vector<TextChunk> pieces;
    for (std::string& sentence : splitSentences(normalised, language)) {
        // A text of one sentence is not prepared again.
        if (sentence == normalised ? wholeFits : budget.fits(sentence)) {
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
