// The frame of the LuxTTS English phonemizer: normalised text cut into tokens, the tokens into
// clauses at punctuation, each clause pronounced by the clause pass, and the clauses joined with
// their marks into the one phoneme string the tokenizer reads.
#include "engine/tts-luxtts/luxtts_g2p_text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unicode/uchar.h>

#include "engine/tts-luxtts/luxtts_english_normalizer.h"
#include "platform/text/icu_text.h"
#include "platform/text/text.h"

namespace coravox {

namespace {

// Phonemes, not words: they enter a clause as literal items when the mark stands between two
// touching neighbours.
constexpr std::string_view luxTtsTextFullStopLiteral = "d\u02C8\u0251\u02D0t";
constexpr std::string_view luxTtsTextExclamationLiteral = "\u02C8\u025Bkskl\u0259m\u02CCe\u026A\u0283\u0259n";
// Three bytes in UTF-8, so the one-byte test for punctuation marks cannot match it and run()
// compares it separately.
constexpr std::string_view luxTtsTextEllipsis = "\u2026";

bool luxTtsTextIsAsciiLetter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

// Letters and marks, as the platform's letter set counts them.
bool luxTtsTextIsLetter(char32_t c) {
    // The shortcut changes no result: below 0x80 the only letters are the ASCII ones, and there
    // are no marks.
    if (c < 0x80) return luxTtsTextIsAsciiLetter(c);
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

// Decimal digits of any script.
bool luxTtsTextIsDigit(char32_t c) {
    // Only the decimal digit category counts, so "²" is not a digit and becomes a mark of its own.
    if (c < 0x80) return c >= U'0' && c <= U'9';
    return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

// White space and line breaks make no token. Other control characters are not skipped and come out
// as marks.
bool luxTtsTextIsSkipped(char32_t c) {
    if (c < 0x80) return c == U' ' || (c >= 0x09 && c <= 0x0D);
    return platform::text::isTrimWhitespaceOrNewline(c);
}

// Decodes the scalar at `at` of well-formed UTF-8 and moves `at` past it.
char32_t luxTtsTextNextScalar(std::string_view text, std::size_t& at) {
    // Nothing here checks the length of the text or the continuation bytes, so callers pass text
    // that is not empty at this point and has been through wellFormedUtf8 or is plain ASCII.
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // The lead byte gives the top bits and each further byte adds six. For "é", C3 A9: C3 & 1F is
    // 3, shifted by six it is C0, and with the low bits 29 it becomes E9.
    char32_t c = lead & (length == 4 ? 0x07 : length == 3 ? 0x0F : 0x1F);
    for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    at += length;
    return c;
}

char32_t luxTtsTextFirstScalar(std::string_view text) {
    // Zero is neither letter nor digit, so an empty text would count as a mark.
    if (text.empty()) return 0;
    std::size_t at = 0;
    return luxTtsTextNextScalar(text, at);
}

bool luxTtsTextIsAscii(std::string_view text) {
    for (const char byte : text) {
        if (static_cast<unsigned char>(byte) >= 0x80) return false;
    }
    return true;
}

// The letter's ASCII base letters ("é" gives "e", "ﬁ" gives "fi"), or empty when its compatibility
// decomposition without combining marks is not plain ASCII letters (Greek, "ß", "æ" stay).
std::string luxTtsTextBaseLetters(char32_t letter) {
    std::string base;
    // NFKD splits "é" into "e" and U+0301, and the loop then drops the mark.
    for (const char32_t c : platform::text::scalars(platform::text::normalizedNFKD(platform::text::fromScalars(
             std::u32string_view(&letter, 1))))) {
        if ((U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0) continue;
        // All or nothing: one character that is no ASCII letter discards what was gathered, so
        // "ŉ", which decomposes into U+02BC and "n", is left alone and not cut down to "n".
        if (!luxTtsTextIsAsciiLetter(c)) return {};
        base += static_cast<char>(c);
    }
    return base;
}

// Accented Latin letters read as their base letters, so that loanwords and names ("café",
// "naïve", "José") reach the lexicon whole instead of being cut at the accent and spelled. A
// combining mark after an ASCII letter goes too.
std::string luxTtsTextFoldedAccents(std::string_view normalized) {
    if (luxTtsTextIsAscii(normalized)) return std::string(normalized);
    // The decoder does no checks of its own, so ill-formed bytes have to be replaced before the
    // loop.
    const std::string text = platform::text::wellFormedUtf8(normalized);
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = at;
        const char32_t c = luxTtsTextNextScalar(text, at);
        const auto category = U_GET_GC_MASK(static_cast<UChar32>(c));
        // Looks at the last byte written, not at the input, so a mark also goes after a letter
        // that was itself just folded, and several marks in a row all go. After "Ω" the last byte
        // is not ASCII, so the mark is kept.
        if (c >= 0x80 && (category & U_GC_M_MASK) != 0 && !out.empty() &&
            luxTtsTextIsAsciiLetter(static_cast<unsigned char>(out.back()))) {
            continue;
        }
        if (c >= 0x80 && (category & U_GC_L_MASK) != 0) {
            if (const std::string base = luxTtsTextBaseLetters(c); !base.empty()) {
                out += base;
                continue;
            }
        }
        // Copies the original bytes of whatever was not folded, ASCII included.
        out.append(text, start, at - start);
    }
    return out;
}

// One token made into either an item or a mark, with the offsets it covers.
struct LuxTtsTextEntry {
    // Decides which field is filled: item when true, mark when false.
    bool isItem = false;
    LuxTtsG2p::Item item;
    std::string mark;
    // Counted in scalars of the folded text, not of the caller's text: "ﬁ" has become two by then.
    std::int64_t start = 0;
    std::int64_t end = 0;
};

// Ends are exclusive, so equal offsets mean that not even a blank lies between the two.
bool luxTtsTextTouches(const LuxTtsG2p::RawToken& first, const LuxTtsG2p::RawToken& second) {
    return first.end == second.start;
}

bool luxTtsTextStartsWithLetter(const LuxTtsG2p::RawToken& token) {
    return luxTtsTextIsLetter(luxTtsTextFirstScalar(token.text));
}

// Takes the tokens by value because it moves their texts out. "well-known-fact" is five tokens and
// becomes one item of three parts covering offsets 0 to 15; a hyphen that joins nothing becomes a
// mark.
std::vector<LuxTtsTextEntry> luxTtsTextEntries(std::vector<LuxTtsG2p::RawToken> tokens) {
    std::vector<LuxTtsTextEntry> entries;
    entries.reserve(tokens.size());
    const std::size_t m = tokens.size();
    std::size_t k = 0;
    while (k < m) {
        LuxTtsG2p::RawToken& token = tokens[k];
        const char32_t c = luxTtsTextFirstScalar(token.text);
        LuxTtsTextEntry entry;
        entry.start = token.start;
        entry.end = token.end;
        // A hyphen joins only if it touches both neighbours and both begin with a letter. "x-1"
        // therefore stays two words with a dropped mark between them.
        if (luxTtsTextIsLetter(c) && k + 2 < m && tokens[k + 1].text == "-" && luxTtsTextTouches(token, tokens[k + 1]) &&
            luxTtsTextTouches(tokens[k + 1], tokens[k + 2]) && luxTtsTextStartsWithLetter(tokens[k + 2])) {
            std::vector<std::string> parts{std::move(token.text), std::move(tokens[k + 2].text)};
            std::size_t last = k + 2;
            // tokens[last] has already lost its text here, but touching needs only its offsets.
            // The text of the next part is tested before it is moved. In "twenty-one-2" the loop
            // stops at "2", leaving the second hyphen and the digit for later rounds.
            while (last + 2 < m && tokens[last + 1].text == "-" && luxTtsTextTouches(tokens[last], tokens[last + 1]) &&
                   luxTtsTextTouches(tokens[last + 1], tokens[last + 2]) &&
                   luxTtsTextStartsWithLetter(tokens[last + 2])) {
                last += 2;
                parts.push_back(std::move(tokens[last].text));
            }
            entry.isItem = true;
            entry.item = LuxTtsG2p::Item::hyph(std::move(parts));
            // The item ends where its last part ends; run() relies on this to see whether a
            // following mark touches it.
            entry.end = tokens[last].end;
            k = last + 1;
        } else {
            if (luxTtsTextIsLetter(c) || luxTtsTextIsDigit(c)) {
                entry.isItem = true;
                entry.item = LuxTtsG2p::Item::word(std::move(token.text));
            } else {
                entry.mark = std::move(token.text);
            }
            ++k;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool luxTtsTextIsPunctuationMark(std::string_view mark) {
    return mark.size() == 1 && std::string_view(".!?,;:").find(mark.front()) != std::string_view::npos;
}

// An apostrophe arrives here only as a token of its own, since one that follows an ASCII letter is
// kept in the word. Typographic double quotes are not listed; phonemize() has them turned into
// U+0022 beforehand.
bool luxTtsTextSetsQuoteFlag(std::string_view mark) {
    return mark == "\"" || mark == "'" || mark == "(" || mark == ")" || mark == "[" || mark == "]" ||
           mark == "\u00AB" || mark == "\u00BB";
}

// The clause being collected and the output built so far.
class LuxTtsTextClauses {
public:
    explicit LuxTtsTextClauses(const LuxTtsTextPass::ClausePronouncer& pronounce) : pronounce_(pronounce) {}

    // Keeps items_ and flags_ the same length. The pending flag is used up by the first item after
    // the quotation mark.
    void addItem(LuxTtsG2p::Item item) {
        items_.push_back(std::move(item));
        flags_.push_back(pending_);
        pending_ = false;
    }
    // Literals never follow a quotation mark themselves and leave the pending flag alone.
    void addLiteral(std::string_view phonemes) {
        items_.push_back(LuxTtsG2p::Item::literal(std::string(phonemes)));
        flags_.push_back(false);
    }
    // A mark that opens a clause sets nothing. In "\"and\" dog" the first quote is ignored and the
    // second flags "dog".
    void markQuote() {
        if (!items_.empty()) pending_ = true;
    }
    void output(std::string_view piece) { output_ += piece; }

    // Adds the pronounced clause to the output and starts a new one. The pronouncer is not called
    // for an empty clause, so it may rely on at least one item.
    void flushClause() {
        if (items_.empty()) {
            resetClause();
            return;
        }
        const std::vector<std::string> units = pronounce_(items_, flags_);
        std::string joined;
        for (const std::string& unit : units) {
            // Skipped before the blank is added, so an empty unit leaves no gap between its
            // neighbours.
            if (unit.empty()) continue;
            if (!joined.empty()) joined += ' ';
            joined += unit;
        }
        output_ += joined;
        resetClause();
    }

    // Also drops a pending flag, so a quotation mark just before the end of a clause does not
    // reach into the next.
    void resetClause() {
        items_.clear();
        flags_.clear();
        pending_ = false;
    }

    // Runs of blanks made one, blanks and tabs trimmed from both ends.
    std::string finish() const {
        std::string collapsed;
        collapsed.reserve(output_.size());
        for (const char byte : output_) {
            // Only U+0020 is collapsed; the run at the start shrinks to one blank, which the trim
            // then removes.
            if (byte == ' ' && !collapsed.empty() && collapsed.back() == ' ') continue;
            collapsed += byte;
        }
        return platform::text::trimmingWhitespace(collapsed);
    }

private:
    // Held by reference, so the function passed in has to outlive this object, as it does within
    // run().
    const LuxTtsTextPass::ClausePronouncer& pronounce_;
    std::vector<LuxTtsG2p::Item> items_;
    std::vector<bool> flags_;
    bool pending_ = false;
    std::string output_;
};

}  // namespace

namespace LuxTtsTextPass {

// Accents are folded before the text is cut, because the tokenizer ends a word at the first letter
// outside ASCII. After that each entry either joins the current clause, ends it or is dropped.
// "Hi, there. Bye!" makes three clauses and gives "Hi, there.Bye!" if each word is returned
// unchanged.
std::string run(std::string_view normalized, const ClausePronouncer& pronounce) {
    std::vector<LuxTtsTextEntry> entries = luxTtsTextEntries(LuxTtsG2p::tokenize(luxTtsTextFoldedAccents(normalized)));
    LuxTtsTextClauses clauses(pronounce);
    for (std::size_t e = 0; e < entries.size(); ++e) {
        LuxTtsTextEntry& entry = entries[e];
        if (entry.isItem) {
            clauses.addItem(std::move(entry.item));
            continue;
        }
        std::string_view mark = entry.mark;
        // From here on a dash behaves as a semicolon: it ends the clause and is output as ";".
        if (mark == "\u2014" || mark == "\u2013") mark = ";";
        // True when entries touch the mark on both sides, whatever they are. In "a..." the first
        // two full stops qualify and are spoken; the third has nothing after it and closes the
        // clause.
        const bool infix = e > 0 && e + 1 < entries.size() && entries[e - 1].end == entry.start &&
                           entry.end == entries[e + 1].start;
        if (!luxTtsTextIsPunctuationMark(mark) && mark != luxTtsTextEllipsis) {
            if (luxTtsTextSetsQuoteFlag(mark)) clauses.markQuote();
            continue;
        }
        if (infix) {
            if (mark == ".") {
                clauses.addLiteral(luxTtsTextFullStopLiteral);
                continue;
            }
            if (mark == "!") {
                clauses.addLiteral(luxTtsTextExclamationLiteral);
                continue;
            }
            // The clause goes on, so "a,b" is pronounced as one clause with no mark in the output.
            if (mark == ",") continue;
            if (mark == "?") {
                // The clause ends here, and its last word must not run into the next one.
                clauses.flushClause();
                clauses.output(" ");
                continue;
            }
        }
        // The words have to reach the output before the mark that closes them. Infix colons,
        // semicolons and ellipses also come here.
        clauses.flushClause();
        if (mark == luxTtsTextEllipsis) {
            clauses.output(" ");
            continue;
        }
        clauses.output(mark);
        // After ".", "!" and "?" no blank is added, so the next clause follows the mark directly.
        if (mark == "," || mark == ";" || mark == ":") clauses.output(" ");
    }
    // Text that does not end in a mark still has its last clause waiting.
    clauses.flushClause();
    return clauses.finish();
}

}  // namespace LuxTtsTextPass

std::vector<LuxTtsG2p::RawToken> LuxTtsG2p::tokenize(std::string_view normalized) {
    // Ill-formed input is read as the platform reads it, each bad sequence one U+FFFD.
    std::string repaired;
    // May be pointed at `repaired` below, which is declared first so that it outlives the view.
    std::string_view text = normalized;
    if (!luxTtsTextIsAscii(text)) {
        repaired = platform::text::wellFormedUtf8(text);
        text = repaired;
    }
    std::vector<RawToken> tokens;
    std::size_t at = 0;
    // Runs beside the byte position and counts scalars; skipped white space raises it too, which
    // is what makes touching tokens recognisable.
    std::int64_t offset = 0;
    while (at < text.size()) {
        const std::size_t tokenStart = at;
        const std::int64_t startOffset = offset;
        const char32_t c = luxTtsTextNextScalar(text, at);
        ++offset;
        if (luxTtsTextIsSkipped(c)) continue;
        if (luxTtsTextIsAsciiLetter(c)) {
            // Going byte by byte is enough, since no byte of a longer character passes either
            // test. An apostrophe is taken inside or after a word but cannot start one: "'hello'"
            // gives "'" and "hello'".
            while (at < text.size() && (luxTtsTextIsAsciiLetter(static_cast<unsigned char>(text[at])) || text[at] == '\'')) {
                ++at;
                ++offset;
            }
        } else if (luxTtsTextIsDigit(c)) {
            while (at < text.size()) {
                // Decodes ahead on a copy, so a scalar that is no digit stays unread for the next
                // token.
                std::size_t after = at;
                if (!luxTtsTextIsDigit(luxTtsTextNextScalar(text, after))) break;
                at = after;
                ++offset;
            }
        }
        // A scalar that is neither ASCII letter nor digit has not moved `at` any further and
        // becomes a token by itself.
        tokens.push_back({std::string(text.substr(tokenStart, at - tokenStart)), startOffset, offset});
    }
    return tokens;
}

std::string LuxTtsG2p::phonemizeNormalized(std::string_view normalized) const {
    return LuxTtsTextPass::run(normalized, [this](const std::vector<Item>& items, const std::vector<bool>& flags) {
        return pronounceClause(items, flags);
    });
}

// Each step takes the result of the one before. phonemizeNormalized() skips all three, so
// "cat...dog" speaks three dots there, while here the full stops have become an ellipsis and are
// silent.
std::string LuxTtsG2p::phonemize(std::string_view text) const {
    const std::string punctuated = LuxTtsEnglishNormalizer::normalizePunctuation(text);
    const std::string expanded = LuxTtsEnglishNormalizer::expandAbbreviations(punctuated);
    return phonemizeNormalized(LuxTtsEnglishNormalizer::normalizeNumbers(expanded));
}

}  // namespace coravox
