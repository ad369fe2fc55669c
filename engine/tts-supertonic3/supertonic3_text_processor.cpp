/*
 * Cuts a caller's text into chunks of limited length, and turns texts into fixed-width rows of
 * model indices with masks. In the chunker, text falls through ever finer cuts, from paragraphs to
 * sentences to comma parts to words; only a piece still too long goes a level down, and each level
 * appends to the same list, so chunks stay in reading order. In the processor, each text is
 * normalised, then tagged, then looked up scalar by scalar in the table given at construction.
 */
#include "engine/tts-supertonic3/supertonic3_text_processor.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "engine/tts-supertonic3/supertonic3_constants.h"
#include "platform/json/json_decoding.h"
#include "platform/regex/regex.h"
#include "platform/text/icu_text.h"
#include "platform/text/text.h"
#include "platform/text/utf16_range.h"

namespace coravox {

namespace supertonic3_text {

namespace text = platform::text;

bool isEmojiScalar(char32_t c) {
    static constexpr std::array<std::pair<char32_t, char32_t>, 8> ranges{{
        {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F700, 0x1F7FF}, {0x1F800, 0x1F9FF},
        {0x1FA00, 0x1FAFF}, {0x2600, 0x26FF},   {0x2700, 0x27BF},   {0x1F1E6, 0x1F1FF},
    }};
    return std::any_of(ranges.begin(), ranges.end(),
                       [c](const auto& r) { return c >= r.first && c <= r.second; });
}

// No replacement produces a scalar that a later row replaces, so the rows run as one map.
char32_t replacedScalar(char32_t c) {
    switch (c) {
    case 0x2013: case 0x2011: case 0x2014: return U'-';
    case U'_': return U' ';
    case 0x201C: case 0x201D: return U'"';
    case 0x2018: case 0x2019: case 0x00B4: case 0x0060: return U'\'';
    // A space rather than nothing keeps the neighbouring words apart: "c]d|e" gives "c d e".
    // preprocessText collapses the extra spaces later.
    case U'[': case U']': case U'|': case U'/': case U'#': case 0x2192: case 0x2190: return U' ';
    default: return c;
    }
}

bool isRemovedScalar(char32_t c) {
    return c == 0x2665 || c == 0x2606 || c == 0x2661 || c == 0x00A9 || c == 0x005C;
}

// Closing quotes, brackets and commas count as ends too, so preprocessText adds no full stop after
// "(aside)".
bool isSentenceEndScalar(char32_t c) {
    static constexpr std::u32string_view ends =
        U".!?;:,'\"\u201C\u201D\u2018\u2019)]}\u2026\u3002\u300D\u300F\u3011\u3009\u300B\u203A\u00BB";
    return ends.find(c) != std::u32string_view::npos;
}

// Compiled on the first call and shared by later ones, as are the two expressions below.
const platform::Regex& whitespaceRun() {
    static const auto regex = platform::Regex::compileFixed("\\s+");
    return *regex;
}
// Since \s also matches line feeds, a run of blank lines is one break. A single line feed is none.
const platform::Regex& paragraphBreak() {
    static const auto regex = platform::Regex::compileFixed("\\n\\s*\\n");
    return *regex;
}
// Group 1 holds the mark so that splitSentences can put it back. White space must follow, so "3.5"
// is not cut and a mark ending the text gives no match.
const platform::Regex& sentenceEnd() {
    static const auto regex = platform::Regex::compileFixed("([.!?])\\s+");
    return *regex;
}

// The unit of maxLength: a letter with a combining accent counts as 1.
std::int64_t length(std::string_view s) { return static_cast<std::int64_t>(text::graphemeCount(s)); }

// Takes [from, to) in UTF-16 units, the unit of the match positions, and needs 0 <= from <= to <=
// s.size().
std::string slice16(std::u16string_view s, std::int64_t from, std::int64_t to) {
    return platform::toUtf8(s.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
}

// Drops the breaks and returns what lies between them, untrimmed. For "One.\n\nTwo." the match
// covers units 4 to 6, giving [0, 4) and [6, 10).
std::vector<std::string> splitParagraphs(std::string_view paragraphText) {
    const std::u16string utf16 = platform::toUtf16(paragraphText);
    const auto matches = paragraphBreak().matches(std::u16string_view(utf16));
    std::vector<std::string> pieces;
    std::int64_t cursor = 0;
    for (const auto& match : matches) {
        pieces.push_back(slice16(utf16, cursor, match.range().location));
        cursor = match.range().end();
    }
    if (cursor < static_cast<std::int64_t>(utf16.size())) {
        pieces.push_back(slice16(utf16, cursor, static_cast<std::int64_t>(utf16.size())));
    }
    if (pieces.empty()) pieces.emplace_back(paragraphText);
    return pieces;
}

bool endsWithAbbreviation(std::string_view candidate) {
    static constexpr std::array<std::string_view, 21> abbreviations{
        "Dr.",  "Mr.", "Mrs.", "Ms.",  "Prof.", "Sr.",  "Jr.",  "St.",  "Ave.", "Rd.",  "Blvd.",
        "Dept.", "Inc.", "Ltd.", "Co.", "Corp.", "etc.", "vs.", "i.e.", "e.g.", "Ph.D.",
    };
    return std::any_of(abbreviations.begin(), abbreviations.end(),
                       [candidate](std::string_view a) { return candidate.ends_with(a); });
}

std::vector<std::string> splitSentences(std::string_view paragraph) {
    const std::u16string utf16 = platform::toUtf16(paragraph);
    const auto matches = sentenceEnd().matches(std::u16string_view(utf16));
    if (matches.empty()) return {std::string(paragraph)};
    std::vector<std::string> sentences;
    std::int64_t cursor = 0;
    for (const auto& match : matches) {
        const std::int64_t start = match.range().location;
        // The match begins at the mark, so this slice lacks it; without group 1 added back, "Dr"
        // would match no abbreviation.
        std::string candidate = text::trimmingWhitespace(slice16(utf16, cursor, start));
        candidate += match.groupUtf8(utf16, 1);
        // The cursor stays put, so the abbreviation is carried into the next sentence. In "Dr.
        // Smith arrived. He sat." the match at 2 is passed over and the one at 17 yields [0, 19).
        if (endsWithAbbreviation(candidate)) continue;
        sentences.push_back(slice16(utf16, cursor, match.range().end()));
        cursor = match.range().end();
    }
    if (cursor < static_cast<std::int64_t>(utf16.size())) {
        sentences.push_back(slice16(utf16, cursor, static_cast<std::int64_t>(utf16.size())));
    }
    if (sentences.empty()) return {std::string(paragraph)};
    return sentences;
}

void splitByWords(std::string_view sentence, std::int64_t maxLength, std::vector<std::string>& chunks) {
    std::string current;
    for (const std::string& word : text::words(sentence)) {
        // The 1 is the joining space. With a limit of 5, "aa" and "bb" make 2 + 2 + 1 = 5 and stay
        // together; "cc" would make 8. A word over the limit ends up alone.
        if (!current.empty() && length(word) + length(current) + 1 > maxLength) {
            chunks.push_back(std::move(current));
            // A moved-from string has no promised contents, and the empty() test below relies on
            // it being empty.
            current.clear();
        }
        if (current.empty()) {
            current = word;
        } else {
            current += ' ';
            current += word;
        }
    }
    std::string last = text::trimmingWhitespaceAndNewlines(current);
    if (!last.empty()) chunks.push_back(std::move(last));
}

// Packs pieces into chunks joined by `separator`; an over-long piece goes to `splitLong`.
template <class SplitLong>
void packPieces(const std::vector<std::string>& pieces, std::string_view separator, std::int64_t maxLength,
                std::vector<std::string>& chunks, SplitLong splitLong) {
    // A byte count, equal to the character count for the two separators used, ", " and " ".
    const auto separatorLength = static_cast<std::int64_t>(separator.size());
    std::string current;
    for (const std::string& raw : pieces) {
        std::string piece = text::trimmingWhitespaceAndNewlines(raw);
        if (piece.empty()) continue;
        const std::int64_t pieceLength = length(piece);
        // What is already packed must go out before the long piece is split, or chunks would leave
        // reading order. The next piece then starts a fresh chunk.
        if (pieceLength > maxLength) {
            std::string trimmed = text::trimmingWhitespaceAndNewlines(current);
            if (!trimmed.empty()) chunks.push_back(std::move(trimmed));
            splitLong(piece, maxLength, chunks);
            current.clear();
            continue;
        }
        // Sentences of 30 characters with a limit of 70 pack as 30 + 30 + 1 = 61; a third would
        // make 92 and starts a new chunk.
        if (!current.empty() && pieceLength + length(current) + separatorLength > maxLength) {
            chunks.push_back(std::move(current));
            current.clear();
        }
        if (current.empty()) {
            current = std::move(piece);
        } else {
            current += separator;
            current += piece;
        }
    }
    std::string trimmed = text::trimmingWhitespaceAndNewlines(current);
    if (!trimmed.empty()) chunks.push_back(std::move(trimmed));
}

// Gives one part more than there are commas, blank ones included, which packPieces skips. In UTF-8
// the comma byte never occurs inside a longer character, so a byte search is enough.
std::vector<std::string> splitAtCommas(std::string_view sentence) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t comma = sentence.find(','); comma != std::string_view::npos;
         comma = sentence.find(',', start)) {
        parts.emplace_back(sentence.substr(start, comma - start));
        start = comma + 1;
    }
    parts.emplace_back(sentence.substr(start));
    return parts;
}

// The separator puts back the comma that splitAtCommas dropped, with one space after it, so "a,b"
// becomes "a, b". A comma where a chunk ends is not kept.
void splitLongSentence(std::string_view sentence, std::int64_t maxLength, std::vector<std::string>& chunks) {
    packPieces(splitAtCommas(sentence), ", ", maxLength, chunks,
               [](std::string_view part, std::int64_t limit, std::vector<std::string>& out) {
                   splitByWords(part, limit, out);
               });
}

void splitLongParagraph(std::string_view paragraph, std::int64_t maxLength, std::vector<std::string>& chunks) {
    packPieces(splitSentences(paragraph), " ", maxLength, chunks,
               [](std::string_view sentence, std::int64_t limit, std::vector<std::string>& out) {
                   splitLongSentence(sentence, limit, out);
               });
}

std::string indexerFailureText(const std::exception& error) { return error.what(); }

}  // namespace supertonic3_text

std::vector<std::string> Supertonic3TextChunker::chunkText(std::string_view input, std::int64_t maxLength) {
    namespace st = supertonic3_text;
    const std::string trimmed = platform::text::trimmingWhitespaceAndNewlines(input);
    std::vector<std::string> chunks;
    if (trimmed.empty()) return chunks;
    // Chunks never span two paragraphs: "One.\n\nTwo." gives two chunks even with a limit of 70.
    for (const std::string& raw : st::splitParagraphs(trimmed)) {
        std::string paragraph = platform::text::trimmingWhitespaceAndNewlines(raw);
        if (paragraph.empty()) continue;
        if (st::length(paragraph) > maxLength) {
            st::splitLongParagraph(paragraph, maxLength, chunks);
        } else {
            chunks.push_back(std::move(paragraph));
        }
    }
    return chunks;
}

Supertonic3UnicodeProcessor::Supertonic3UnicodeProcessor(std::vector<std::int64_t> indexer)
    : indexer_(std::move(indexer)) {}

std::vector<std::int64_t> Supertonic3UnicodeProcessor::parseIndexer(std::string_view json) {
    nlohmann::json document;
    try {
        document = platform::parseBoundedJson(json);
    } catch (const nlohmann::json::exception& error) {
        throw Supertonic3Error::unicodeIndexerLoadFailed(supertonic3_text::indexerFailureText(error));
    }
    // Must come before the loop, which indexes by position. An empty array passes, and process
    // then maps each scalar to -1.
    if (!document.is_array()) {
        throw Supertonic3Error::unicodeIndexerLoadFailed("expected an array of integers, found " +
                                                         std::string(document.type_name()));
    }
    std::vector<std::int64_t> indexer;
    indexer.reserve(document.size());
    for (std::size_t i = 0; i < document.size(); ++i) {
        const auto value = platform::wholeJsonNumber<std::int64_t>(document[i]);
        // A bad element ends the load rather than being skipped, since skipping would shift the
        // index of each later scalar.
        if (!value) {
            throw Supertonic3Error::unicodeIndexerLoadFailed("element " + std::to_string(i) +
                                                             " is not a 64-bit integer: " + document[i].dump());
        }
        indexer.push_back(*value);
    }
    return indexer;
}

Supertonic3UnicodeProcessor Supertonic3UnicodeProcessor::loadIndexerFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw Supertonic3Error::unicodeIndexerLoadFailed("the file " + file.string() + " could not be read");
    }
    std::ostringstream contents;
    contents << in.rdbuf();
    if (in.bad()) {
        throw Supertonic3Error::unicodeIndexerLoadFailed("the file " + file.string() + " could not be read");
    }
    return Supertonic3UnicodeProcessor(parseIndexer(contents.str()));
}

// The order matters: later steps tidy the spaces that earlier replacements leave, and the full
// stop is decided last, on the finished text.
std::string Supertonic3UnicodeProcessor::preprocessText(std::string_view input) {
    namespace st = supertonic3_text;
    namespace text = platform::text;
    const std::u32string decomposed = text::scalars(text::normalizedNFKD(input));
    std::u32string mapped;
    mapped.reserve(decomposed.size());
    for (char32_t c : decomposed) {
        if (st::isEmojiScalar(c)) continue;
        const char32_t r = st::replacedScalar(c);
        if (st::isRemovedScalar(r)) continue;
        mapped.push_back(r);
    }
    std::string s = text::fromScalars(mapped);
    s = text::replacingAll(std::move(s), "@", " at ");
    s = text::replacingAll(std::move(s), "e.g.,", "for example, ");
    s = text::replacingAll(std::move(s), "i.e.,", "that is, ");
    for (std::string_view mark : {",", ".", "!", "?", ";", ":", "'"}) {
        s = text::replacingAll(std::move(s), std::string(" ").append(mark), mark);
    }
    // Repeats until no doubled mark is left, so four double quotes in a row end as one. Each pass
    // shortens the text, so the loop ends.
    for (std::string_view mark : {"\"", "'", "`"}) {
        const std::string pair = std::string(mark).append(mark);
        while (s.find(pair) != std::string::npos) s = text::replacingAll(std::move(s), pair, mark);
    }
    s = st::whitespaceRun().replacing(std::string_view(s), " ");
    s = text::trimmingWhitespaceAndNewlines(s);
    // A text of nothing but emoji is empty by now and must stay so: a full stop would hide it from
    // the emptiness test in taggedScalars.
    if (!s.empty()) {
        // The last character can hold several scalars, and its final one decides. For a trailing
        // "é" that is the combining accent, so a full stop is added.
        const std::u32string last = text::scalars(text::lastGrapheme(s));
        if (last.empty() || !st::isSentenceEndScalar(last.back())) s += '.';
    }
    return s;
}

// Tags go on after normalising, because preprocessText would turn the "/" of the closing tag into
// a space.
std::u32string Supertonic3UnicodeProcessor::taggedScalars(std::string_view text, std::string_view language) {
    const std::string normalised = preprocessText(text);
    if (normalised.empty()) return {};
    const std::string code(language);
    return platform::text::scalars("<" + code + ">" + normalised + "</" + code + ">");
}

Supertonic3ProcessedText Supertonic3UnicodeProcessor::process(const std::vector<std::string>& texts,
                                                              const std::vector<std::string>& languages) const {
    if (texts.size() != languages.size()) {
        throw std::invalid_argument("Supertonic3UnicodeProcessor::process needs one language per text");
    }
    const auto& available = Supertonic3Constants::availableLanguages();
    std::vector<std::u32string> tagged;
    tagged.reserve(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string& code = languages[i];
        if (std::find(available.begin(), available.end(), code) == available.end()) {
            throw Supertonic3Error::unsupportedLanguage(code);
        }
        std::u32string scalars = taggedScalars(texts[i], code);
        if (scalars.empty()) throw Supertonic3Error::emptyText();
        tagged.push_back(std::move(scalars));
    }
    constexpr auto width = static_cast<std::size_t>(Supertonic3Constants::textTFixed);
    // A separate pass, so an unsupported language or empty text anywhere in the list is reported
    // before a text that is too long. The count includes tags and any added full stop.
    for (const std::u32string& scalars : tagged) {
        if (scalars.size() > width) {
            throw Supertonic3Error::textTooLong(static_cast<std::int64_t>(scalars.size()),
                                                Supertonic3Constants::textTFixed);
        }
    }
    const auto indexerLength = static_cast<std::uint64_t>(indexer_.size());
    Supertonic3ProcessedText result;
    result.textIds.reserve(tagged.size());
    result.textMask.reserve(tagged.size());
    for (const std::u32string& scalars : tagged) {
        // Rows start as padding and fill from the left. The table may hold 0 as well, so only the
        // mask tells padding from text.
        std::vector<std::int64_t> ids(width, 0);
        std::vector<float> mask(width, 0.0f);
        for (std::size_t i = 0; i < scalars.size(); ++i) {
            const auto v = static_cast<std::uint64_t>(scalars[i]);
            // A scalar past the end of the table keeps its position as -1, with a mask of 1, so
            // the positions after it do not move.
            ids[i] = v < indexerLength ? indexer_[v] : -1;
            mask[i] = 1.0f;
        }
        result.textIds.push_back(std::move(ids));
        result.textMask.push_back({std::move(mask)});
    }
    return result;
}

}  // namespace coravox
