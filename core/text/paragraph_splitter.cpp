/*
 * Cuts a text into sentences and joins them into paragraphs, guided by pauses, lengths and opening
 * phrases. The full path is apply: it splits the text, pairs each piece with the timed sentence at
 * the same index and passes the pieces with their pauses to split, which joins what groups
 * returns. If one pair does not match, the text comes back without new breaks. The mode, which
 * paragraphModeFor derives from a style, sets how readily a paragraph ends.
 */
#include "core/text/paragraph_splitter.h"

#include "core/policies/dictation_style.h"
#include "core/text/correction_keys.h"
#include "platform/text/text.h"

namespace velmar {
namespace text = platform::text;

namespace {

// The list that fromRaw searches; a mode left out of it could be written to JSON but not read
// back.
constexpr std::array kModes{ParagraphMode::off, ParagraphMode::conservative, ParagraphMode::full};

// What the open paragraph has to hold before it may end, and how many breaks the whole text may
// get; without mostBreaks there is no ceiling.
struct Limits {
    std::size_t leastWords;
    std::size_t leastSentences;
    std::optional<std::size_t> mostBreaks;
};

// Full mode asks for 12 words and 2 sentences and breaks as often as it can. Conservative mode
// asks for 30 words and 4 sentences and breaks at most twice, so it gives three paragraphs at
// most. Off does not get here, because groups returns earlier.
Limits limits(ParagraphMode mode) {
    if (mode == ParagraphMode::full) return {12, 2, std::nullopt};
    return {30, 4, 2};
}

bool isTerminator(std::string_view c) { return c == "." || c == "!" || c == "?" || c == "…"; }

bool isQuote(char32_t c) {
    switch (c) {
        case U'„':
        case U'“':
        case U'"':
        case U'\'':
        case U'‘':
        case U'’':
        case U'‚':
        case U'«':
        case U'»':
            return true;
        default:
            return false;
    }
}

// What may stand between a terminator and the next sentence, judged by the first scalar of the
// character.
bool isSkip(std::string_view character) {
    const std::u32string s = text::scalars(character);
    if (s.empty()) return false;
    return text::isWhitespaceScalar(s[0]) || isQuote(s[0]);
}

// Brackets count here but not in isSkip: a marker is found behind "(", while a sentence that opens
// with "(" is not cut off from the one before it.
bool isLeadingOpener(char32_t c) { return isQuote(c) || c == U'(' || c == U'[' || c == U'{'; }

std::size_t wordCount(std::string_view s) { return text::words(s).size(); }

// The first run of letters and numbers, lower-cased and without diacritics.
std::string matchKey(std::string_view s) {
    // White space ends a run, so the run lies in the first word that has one.
    for (const std::string& word : text::words(s)) {
        std::string run;
        for (const auto& g : text::graphemeClusters(word)) {
            // Punctuation before the run is passed over and punctuation after it ends it, so
            // "„Ahoj," gives "ahoj".
            if (text::isLetter(g.text) || text::isNumber(g.text)) {
                run += g.text;
            } else if (!run.empty()) {
                break;
            }
        }
        // A word without letters or digits, such as a lone dash, leaves the run empty, and the
        // next word is tried.
        if (!run.empty()) return text::foldedCzech(run);
    }
    return {};
}

// Whether a terminator stands anywhere but at the very end: only then can a
// text hold two sentences.
bool mayHoldSeveralSentences(std::string_view s) {
    // Works on bytes: the ellipsis takes three and the other terminators one. "Ano." gives false
    // because nothing follows the full stop, "Ano. Ne" gives true.
    for (std::size_t i = 0; i < s.size(); ++i) {
        const bool terminator = s[i] == '.' || s[i] == '!' || s[i] == '?' || s.compare(i, 3, "…") == 0;
        if (terminator && i + (s[i] == '\xE2' ? 3 : 1) < s.size()) return true;
    }
    return false;
}

}  // namespace

std::string_view rawValue(ParagraphMode mode) {
    switch (mode) {
        case ParagraphMode::off:
            return "off";
        case ParagraphMode::conservative:
            return "conservative";
        case ParagraphMode::full:
            return "full";
    }
    return "off";
}

template <>
std::optional<ParagraphMode> fromRaw<ParagraphMode>(std::string_view raw) {
    return caseWithRawValue<ParagraphMode>(kModes, raw);
}

// Any id other than the four named here gets the conservative mode.
ParagraphMode paragraphModeFor(std::string_view styleID) {
    if (styleID == DictationStyle::direct().id || styleID == DictationStyle::bullets().id) return ParagraphMode::off;
    if (styleID == DictationStyle::email().id || styleID == DictationStyle::format().id) return ParagraphMode::full;
    return ParagraphMode::conservative;
}

void to_json(nlohmann::json& j, ParagraphMode mode) { j = std::string(rawValue(mode)); }

void from_json(const nlohmann::json& j, ParagraphMode& mode) {
    std::optional<ParagraphMode> parsed;
    if (j.is_string()) parsed = fromRaw<ParagraphMode>(j.get_ref<const std::string&>());
    // Covers both a value that is not a string and a string that names no mode; in either case the
    // mode passed in stays unchanged.
    if (!parsed) throw nlohmann::json::type_error::create(302, "not a paragraph mode: " + j.dump(), &j);
    mode = *parsed;
}

namespace ParagraphSplitter {

std::vector<std::string> splitSentences(std::string_view raw) {
    // The cuts are byte offsets of the characters measured below.
    const std::string input = text::wellFormedUtf8(raw);
    std::vector<std::string> out;
    if (!mayHoldSeveralSentences(input)) {
        std::string whole = text::trimmingWhitespaceAndNewlines(input);
        if (!whole.empty()) out.push_back(std::move(whole));
        return out;
    }
    // The characters as byte stretches of the input. Where every scalar is a
    // character of its own (the fold table's Latin letters and punctuation),
    // they are found without the break rules.
    std::vector<std::size_t> offsets;  // byte offset of each character, and the end
    std::vector<text::Grapheme> clusters;
    std::u32string folds;
    if (correction_detail::tableFolds(input, folds)) {
        offsets.reserve(folds.size() + 1);
        for (std::size_t i = 0; i < input.size(); ++i) {
            // In UTF-8 the bytes of the form 10xxxxxx continue a character, so an offset is kept
            // only for a byte that starts one.
            if ((static_cast<unsigned char>(input[i]) & 0xC0) != 0x80) offsets.push_back(i);
        }
    } else {
        clusters = text::graphemeClusters(input);
        offsets.reserve(clusters.size() + 1);
        std::size_t offset = 0;
        for (const auto& c : clusters) {
            offsets.push_back(offset);
            offset += c.text.size();
        }
    }
    // The end of the input closes the list, so the last character also has a next offset to be
    // measured by. That is why the count is one less than the size.
    offsets.push_back(input.size());
    const std::size_t count = offsets.size() - 1;
    auto character = [&](std::size_t i) { return std::string_view(input).substr(offsets[i], offsets[i + 1] - offsets[i]); };

    auto emit = [&](std::size_t from, std::size_t to) {
        std::string piece = text::trimmingWhitespaceAndNewlines(std::string_view(input).substr(from, to - from));
        if (!piece.empty()) out.push_back(std::move(piece));
    };

    std::size_t pieceStart = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!isTerminator(character(i))) continue;
        std::size_t j = i + 1;
        while (j < count && isSkip(character(j))) ++j;
        // Nothing but white space and quotes follows, so there is no further sentence; the rest is
        // emitted after the loop.
        if (j == count) continue;
        // A cut needs both a gap and a capital letter after it: "Ano. Pak" is cut before the P,
        // "3.5" and "např. dnes" are not. In "?!" the second mark makes the cut, because the first
        // has no gap behind it.
        if (j > i + 1 && text::isUppercase(character(j))) {
            emit(pieceStart, offsets[j]);
            pieceStart = offsets[j];
        }
    }
    // The stretch after the last cut, or the whole text if there was none.
    emit(pieceStart, input.size());
    return out;
}

bool startsWithMarker(std::string_view sentence, std::span<const std::string_view> phrases) {
    std::u32string scalars = text::scalars(text::trimmingWhitespaceAndNewlines(sentence));
    std::size_t start = 0;
    while (start < scalars.size() && isLeadingOpener(scalars[start])) ++start;
    // Only the sentence is lower-cased, so the phrases have to be in lower case already.
    const std::string rest = text::lowercased(text::fromScalars(std::u32string_view(scalars).substr(start)));
    for (std::string_view phrase : phrases) {
        if (!rest.starts_with(phrase)) continue;
        // The phrase must end where a word ends: for the phrase "tak", "tak, jdeme" matches and
        // "takže" does not. Nothing after it means that the sentence is the phrase alone.
        const std::string next = text::firstGrapheme(std::string_view(rest).substr(phrase.size()));
        if (next.empty() || (!text::isLetter(next) && !text::isNumber(next))) return true;
    }
    return false;
}

std::vector<std::vector<ParagraphSentence>> groups(const std::vector<ParagraphSentence>& sentences,
                                                   ParagraphMode mode) {
    std::vector<std::vector<ParagraphSentence>> paragraphs;
    // One or two sentences stay together whatever the pauses are, and no sentences give no
    // paragraph, not an empty one.
    if (sentences.size() < 3 || mode == ParagraphMode::off) {
        if (!sentences.empty()) paragraphs.push_back(sentences);
        return paragraphs;
    }
    const Limits limit = limits(mode);
    std::vector<ParagraphSentence> current;
    std::size_t words = 0;
    std::size_t breaks = 0;
    for (std::size_t i = 0; i < sentences.size(); ++i) {
        const ParagraphSentence& sentence = sentences[i];
        // A sign-off in the last sentence may stand apart even when only one sentence precedes it
        // in the paragraph, but that paragraph still needs its 12 words.
        const bool closing = mode == ParagraphMode::full && i + 1 == sentences.size() && words >= limit.leastWords &&
                             startsWithMarker(sentence.text, signOffs);
        bool makeBreak = false;
        // The ceiling goes before every other rule, so in conservative mode the third paragraph
        // takes all that is left. The open paragraph is empty only at the first sentence, which
        // needs no break before it.
        if (current.empty() || (limit.mostBreaks && breaks >= *limit.mostBreaks)) {
            makeBreak = false;
        } else if (current.size() < limit.leastSentences || words < limit.leastWords) {
            makeBreak = closing;
        } else if (!sentence.gapBefore || *sentence.gapBefore < breakPause) {
            // The pause is short or unknown here, so the wording decides. A pause of at least
            // breakPause reaches the last branch and breaks by itself.
            makeBreak = closing || startsWithMarker(sentence.text, markers);
        } else {
            makeBreak = true;
        }
        if (makeBreak) {
            paragraphs.push_back(std::move(current));
            // A moved-from vector has no guaranteed content, so it is cleared before reuse. The
            // word count restarts for each paragraph, the breaks add up over the whole text.
            current.clear();
            words = 0;
            ++breaks;
        }
        current.push_back(sentence);
        // Counted after the decision, so the limits above measure the paragraph without the
        // sentence being placed.
        words += wordCount(sentence.text);
    }
    if (!current.empty()) paragraphs.push_back(std::move(current));
    return paragraphs;
}

std::string split(const std::vector<ParagraphSentence>& sentences, ParagraphMode mode) {
    std::string out;
    bool firstParagraph = true;
    for (const auto& paragraph : groups(sentences, mode)) {
        if (!firstParagraph) out += "\n\n";
        firstParagraph = false;
        for (std::size_t i = 0; i < paragraph.size(); ++i) {
            if (i > 0) out += " ";
            out += paragraph[i].text;
        }
    }
    return out;
}

std::string apply(std::string_view raw, const std::vector<ParagraphSentence>& sentences, ParagraphMode mode) {
    const std::string input = text::wellFormedUtf8(raw);
    if (mode == ParagraphMode::off || input.empty()) return input;
    const std::vector<std::string> pieces = splitSentences(input);
    // Up to two pieces cannot be divided, since groups asks for three. If the counts differ, a
    // pause can no longer be assigned by its index.
    if (pieces.size() <= 2 || pieces.size() != sentences.size()) return input;
    std::vector<ParagraphSentence> timed;
    timed.reserve(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::string key = matchKey(pieces[i]);
        // Only the first run of each pair is compared, without case or diacritics: "Dobře, jdeme."
        // and "dobre jdem" agree on "dobre". An empty key proves nothing and counts as a mismatch.
        if (key.empty() || key != matchKey(sentences[i].text)) return input;
        // The wording comes from the text and only the pause from the timed sentence, so
        // corrections in the text are kept.
        timed.push_back({pieces[i], sentences[i].gapBefore});
    }
    // The pieces were trimmed, so the white space between them is written anew: one space within a
    // paragraph, an empty line between two.
    return split(timed, mode);
}

}  // namespace ParagraphSplitter
}  // namespace velmar
