/*
 * Implements text operations on UTF-8 strings with ICU, in two styles. Work on clusters, case and
 * normalization mostly converts the text to a UTF-16 UnicodeString, computes there and converts
 * back, which turns ill-formed bytes into U+FFFD. Trimming and word splitting decode the bytes in
 * place with U8_NEXT and copy ranges of the input, so ill-formed bytes stay as they were. Cluster
 * functions share one break iterator per thread, which must be given its text before each walk.
 * Shortcuts for ASCII, Latin and ideographic text avoid the conversion.
 */
#include "platform/text/text.h"

#include <memory>
#include <cctype>
#include <optional>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace platform::text {
namespace {

// Each ill-formed sequence becomes U+FFFD here, which is why parts cut from the converted text
// come back repaired. ICU counts in int32_t, so a text has to stay below 2^31 bytes.
icu::UnicodeString fromUtf8(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string toUtf8String(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

// Break iterators are costly to create and not thread-safe: one per thread,
// cloned from a prototype made once.
icu::BreakIterator& characterIterator() {
    static std::unique_ptr<icu::BreakIterator> prototype = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(it) : nullptr;
    }();
    thread_local std::unique_ptr<icu::BreakIterator> local(prototype ? prototype->clone() : nullptr);
    // One iterator serves all calls on a thread, and setText makes it refer to the caller's string
    // instead of copying it. The UnicodeString must therefore stay alive and unchanged until the
    // walk ends, and two walks can't be interleaved.
    return *local;
}

// Boundaries of grapheme clusters, in UTF-16 units of `u`.
std::vector<int32_t> boundaries(const icu::UnicodeString& u) {
    std::vector<int32_t> out;
    icu::BreakIterator& it = characterIterator();
    it.setText(u);
    // first() returns 0 and the last boundary before DONE is the length of u, so n clusters give n
    // + 1 entries.
    for (int32_t b = it.first(); b != icu::BreakIterator::DONE; b = it.next()) out.push_back(b);
    return out;
}

// An ill-formed start yields U+FFFD. An empty text yields 0, the same as a real NUL, so the
// character tests check for emptiness first.
char32_t firstScalar(std::string_view s) {
    if (s.empty()) return 0;
    int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, static_cast<int32_t>(s.size()), c);
    return c < 0 ? 0xFFFD : static_cast<char32_t>(c);
}

std::size_t scalarCount(std::string_view s) {
    std::size_t n = 0;
    for (int32_t i = 0, len = static_cast<int32_t>(s.size()); i < len;) {
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, len, c);
        ++n;
    }
    return n;
}

// The first cluster changed by `map`, followed by the rest, both taken from the
// converted text.
template <typename Map>
std::string mappedFirst(std::string_view s, Map map) {
    if (s.empty()) return {};
    const icu::UnicodeString u = fromUtf8(s);
    icu::BreakIterator& it = characterIterator();
    it.setText(u);
    it.first();
    // cut is in UTF-16 units of u. For "ßx" it is 1: the copied "ß" becomes "SS" and "x" is
    // appended from offset 1 of the unchanged u, so a cluster that grows doesn't shift the rest.
    int32_t cut = it.next();
    if (cut == icu::BreakIterator::DONE) cut = u.length();
    icu::UnicodeString out(u, 0, cut);
    map(out);
    out.append(u, cut, u.length() - cut);
    return toUtf8String(out);
}

// Drops scalars accepted by pred from both ends and copies the bytes between. Nothing is
// converted, so an ill-formed sequence at either end stops the trimming there and is kept as it
// was.
template <typename Pred>
std::string trimmed(std::string_view s, Pred pred) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    const auto len = static_cast<int32_t>(s.size());
    int32_t start = 0;
    while (start < len) {
        int32_t next = start;
        UChar32 c = 0;
        U8_NEXT(bytes, next, len, c);
        if (c < 0 || !pred(static_cast<char32_t>(c))) break;
        start = next;
    }
    int32_t end = len;
    // Bounding the backward walk by start keeps the ends from crossing: if pred accepts all of "
    // \n ", start reaches 3, this loop doesn't run and the result is empty.
    while (end > start) {
        int32_t prev = end;
        UChar32 c = 0;
        U8_PREV(bytes, 0, prev, c);
        if (c < 0 || !pred(static_cast<char32_t>(c))) break;
        end = prev;
    }
    return std::string(s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

}  // namespace

std::string wellFormedUtf8(std::string_view s) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    for (int32_t i = 0, len = static_cast<int32_t>(s.size()); i < len;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, len, c);
        // One ill-formed sequence sends the whole text through UTF-16 and back; a text without one
        // is copied byte for byte.
        if (c < 0) return toUtf8String(fromUtf8(s));
    }
    return std::string(s);
}

std::vector<Grapheme> graphemeClusters(std::string_view s) {
    std::vector<Grapheme> out;
    if (s.empty()) return out;
    icu::UnicodeString u = fromUtf8(s);
    std::vector<int32_t> b = boundaries(u);
    // Each neighbouring pair of boundaries is one cluster. "a😀b" gives 0, 1, 3, 4, hence the
    // ranges {0, 1}, {1, 2} and {3, 1}; the emoji takes two units as a surrogate pair.
    for (std::size_t i = 1; i < b.size(); ++i) {
        icu::UnicodeString part(u, b[i - 1], b[i] - b[i - 1]);
        out.push_back({toUtf8String(part), Utf16Range{b[i - 1], b[i] - b[i - 1]}});
    }
    return out;
}

std::vector<std::string> graphemes(std::string_view s) {
    std::vector<std::string> out;
    for (auto& g : graphemeClusters(s)) out.push_back(std::move(g.text));
    return out;
}

std::size_t graphemeCount(std::string_view s) {
    if (s.empty()) return 0;
    // ASCII needs no break iterator: every byte is a cluster, except that CR LF is one.
    std::size_t crlf = 0;
    bool ascii = true;
    // The loop ends at the first non-ASCII byte, and the CR LF count gathered so far is then
    // ignored. In pure ASCII, "a\r\r\nb" has 5 bytes and one CR LF, so 4 clusters.
    for (std::size_t i = 0; i < s.size() && ascii; ++i) {
        ascii = static_cast<unsigned char>(s[i]) < 0x80;
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++crlf;
    }
    if (ascii) return s.size() - crlf;
    return boundaries(fromUtf8(s)).size() - 1;
}

std::string prefixGraphemes(std::string_view s, std::size_t n) {
    if (n == 0 || s.empty()) return {};
    const icu::UnicodeString u = fromUtf8(s);
    icu::BreakIterator& it = characterIterator();
    it.setText(u);
    int32_t end = it.first();
    // end only moves to boundaries that exist, so an n above the cluster count returns the whole
    // text: with "ab" and 5, end goes to 1, then 2, and the third next() ends the loop.
    for (std::size_t i = 0; i < n; ++i) {
        const int32_t next = it.next();
        if (next == icu::BreakIterator::DONE) break;
        end = next;
    }
    return toUtf8String(icu::UnicodeString(u, 0, end));
}

std::string firstGrapheme(std::string_view s) { return prefixGraphemes(s, 1); }

std::string lastGrapheme(std::string_view s) {
    if (s.empty()) return {};
    icu::UnicodeString u = fromUtf8(s);
    icu::BreakIterator& it = characterIterator();
    it.setText(u);
    int32_t end = it.last();
    int32_t start = it.previous();
    return toUtf8String(icu::UnicodeString(u, start, end - start));
}

bool isWhitespaceScalar(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }
bool isLetterScalar(char32_t c) { return u_isUAlphabetic(static_cast<UChar32>(c)); }
bool isNumberScalar(char32_t c) {
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isLetter(std::string_view character) { return !character.empty() && isLetterScalar(firstScalar(character)); }
bool isNumber(std::string_view character) { return !character.empty() && isNumberScalar(firstScalar(character)); }
bool isWhitespace(std::string_view character) {
    return !character.empty() && isWhitespaceScalar(firstScalar(character));
}

bool isNewline(std::string_view character) {
    if (character.empty()) return false;
    char32_t c = firstScalar(character);
    // CR LF is a single cluster, and its first scalar, CR, falls in the first range.
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isPunctuation(std::string_view character) {
    if (character.empty()) return false;
    return (U_GET_GC_MASK(static_cast<UChar32>(firstScalar(character))) & U_GC_P_MASK) != 0;
}

// The Unicode property comes first, as it covers capitals without a small form such as "ℂ".
// Otherwise upper-casing must leave the text alone and lower-casing must change it, which accepts
// a decomposed "Ž" of two scalars and refuses "5".
bool isUppercase(std::string_view character) {
    if (character.empty()) return false;
    if (scalarCount(character) == 1 && u_isUUppercase(static_cast<UChar32>(firstScalar(character)))) return true;
    return uppercased(character) == character && lowercased(character) != character;
}

// Mirror of isUppercase. "ĸ" has the property but no capital, so only the first test accepts it;
// the titlecase U+01C5 fails both, as lower-casing changes it.
bool isLowercase(std::string_view character) {
    if (character.empty()) return false;
    if (scalarCount(character) == 1 && u_isULowercase(static_cast<UChar32>(firstScalar(character)))) return true;
    return lowercased(character) == character && uppercased(character) != character;
}

// Tab is a control character, not a space separator, so the category test alone would miss it.
bool isTrimWhitespace(char32_t c) { return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; }

bool isTrimWhitespaceOrNewline(char32_t c) {
    if ((c >= 0x0A && c <= 0x0D) || c == 0x85 || c == U'\t') return true;
    int8_t type = u_charType(static_cast<UChar32>(c));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

std::string trimmingWhitespace(std::string_view s) { return trimmed(s, isTrimWhitespace); }
std::string trimmingWhitespaceAndNewlines(std::string_view s) { return trimmed(s, isTrimWhitespaceOrNewline); }

namespace {

// Up to Latin Extended-A every scalar maps to one scalar of one or two UTF-8
// bytes whatever stands around it, except the few whose full mapping is
// longer: such texts (most Czech words) are mapped without the round trip
// through ICU. Anything else gives nullopt.
template <typename Map>
std::optional<std::string> mappedLatin(std::string_view s, Map&& map) {
    std::string out(s);
    for (std::size_t i = 0; i < out.size();) {
        const auto b0 = static_cast<unsigned char>(out[i]);
        if (b0 < 0x80) {
            out[i] = static_cast<char>(map(b0));
            i += 1;
            continue;
        }
        // Lead bytes C2 to C5 cover U+0080 to U+017F. A cut or ill-formed sequence also ends here,
        // so that ICU does the replacing with U+FFFD.
        if (b0 < 0xC2 || b0 > 0xC5 || i + 1 >= out.size() || (static_cast<unsigned char>(out[i + 1]) & 0xC0) != 0x80) {
            return std::nullopt;
        }
        // "ž" is C5 BE: 5 << 6 | 0x3E gives U+017E, which upper-cases to U+017D and is written
        // back as C5 BD.
        const char32_t mapped = map((char32_t{b0} & 0x1F) << 6 | (static_cast<unsigned char>(out[i + 1]) & 0x3F));
        // The result has to fit the same two bytes. "ſ" (U+017F) upper-cases to "S", a single
        // byte, so it is left to ICU.
        if (mapped < 0x80 || mapped > 0x7FF) return std::nullopt;
        out[i] = static_cast<char>(0xC0 | (mapped >> 6));
        out[i + 1] = static_cast<char>(0x80 | (mapped & 0x3F));
        i += 2;
    }
    return out;
}

// Zero lies below 0x80, which mappedLatin refuses as the mapping of a two-byte scalar. ASCII bytes
// don't pass through that check, so a NUL in the text simply maps to itself.
constexpr char32_t kNoSimpleMapping = 0;

}  // namespace

std::string uppercased(std::string_view s) {
    // ß and ŉ take two scalars in capitals.
    auto fast = mappedLatin(s, [](char32_t c) {
        // u_toupper maps one scalar to one and returns these two unchanged, which would pass as a
        // valid result; they have to be refused explicitly.
        return c == 0xDF || c == 0x149 ? kNoSimpleMapping : static_cast<char32_t>(u_toupper(static_cast<UChar32>(c)));
    });
    if (fast) return std::move(*fast);
    icu::UnicodeString u = fromUtf8(s);
    u.toUpper(icu::Locale::getRoot());
    return toUtf8String(u);
}

std::string lowercased(std::string_view s) {
    // İ takes two scalars in small letters.
    auto fast = mappedLatin(s, [](char32_t c) {
        // ASCII without the case tables.
        if (c < 0x80) return c >= U'A' && c <= U'Z' ? static_cast<char32_t>(c + 0x20) : c;
        return c == 0x130 ? kNoSimpleMapping : static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
    });
    if (fast) return std::move(*fast);
    icu::UnicodeString u = fromUtf8(s);
    u.toLower(icu::Locale::getRoot());
    return toUtf8String(u);
}

std::string capitalizedFirst(std::string_view s) {
    return mappedFirst(s, [](icu::UnicodeString& first) { first.toUpper(icu::Locale::getRoot()); });
}

std::string lowercasedFirst(std::string_view s) {
    return mappedFirst(s, [](icu::UnicodeString& first) { first.toLower(icu::Locale::getRoot()); });
}

bool isTriviallyNFC(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto lead = static_cast<unsigned char>(s[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // Two-byte leads get 0 like stray continuation bytes, so accented Latin and the combining
        // marks around U+0301 are refused: an "e" before such a mark would compose. A refusal
        // means only that ICU has to decide.
        const std::size_t length = (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
        if (length == 0 || s.size() - i < length) return false;
        char32_t c = lead & (length == 3 ? 0x0F : 0x07);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(s[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            c = (c << 6) | (next & 0x3F);
        }
        // Extension A, the unified block, Extensions B to F (the compatibility supplement from
        // U+2F800 decomposes, so it is left to ICU).
        const bool ideograph = (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
                               (c >= 0x20000 && c <= 0x2F7FF);
        if (!ideograph) return false;
        i += length;
    }
    return true;
}

std::string normalizedNFC(std::string_view s) {
    if (isTriviallyNFC(s)) return std::string(s);
    UErrorCode status = U_ZERO_ERROR;
    // The normalizer is a shared instance owned by ICU and mustn't be deleted. If ICU reports an
    // error, the input bytes come back as they were.
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(s);
    icu::UnicodeString composed = nfc->normalize(fromUtf8(s), status);
    return U_SUCCESS(status) ? toUtf8String(composed) : std::string(s);
}

std::string normalizedNFKC(std::string_view s) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status)) return std::string(s);
    icu::UnicodeString composed = nfkc->normalize(fromUtf8(s), status);
    return U_SUCCESS(status) ? toUtf8String(composed) : std::string(s);
}

// Decomposes, drops the marks, lower-cases and composes again: "ů" splits into "u" and U+030A, and
// the mark goes. Letters without a canonical decomposition, such as "ł", keep their shape. If ICU
// fails before the marks are dropped, the result is only lower-cased.
std::string foldedCzech(std::string_view s) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // ICU calls return at once when status already holds an error, so one check covers both
    // lookups.
    if (U_FAILURE(status)) return lowercased(s);
    icu::UnicodeString decomposed = nfd->normalize(fromUtf8(s), status);
    if (U_FAILURE(status)) return lowercased(s);
    // Diacritics are the non-spacing marks left after canonical decomposition.
    icu::UnicodeString stripped;
    for (int32_t i = 0; i < decomposed.length();) {
        UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
        i += U16_LENGTH(c);
    }
    stripped.toLower(icu::Locale("cs", "CZ"));
    // Composition rejoins what was split without leaving non-spacing marks, such as Hangul
    // syllables broken into jamo.
    icu::UnicodeString composed = nfc->normalize(stripped, status);
    return toUtf8String(U_SUCCESS(status) ? composed : stripped);
}

std::string escapedRegexLiteral(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 8);
    for (char ch : s) {
        auto c = static_cast<unsigned char>(ch);
        // A backslash before any ASCII non-alphanumeric is a literal in ICU.
        bool special = c < 0x80 && !std::isalnum(c) && c != '_' && c > 0x20;
        // Letters and digits stay bare because a backslash can give them a meaning, as in \d;
        // bytes from 0x80 up stay bare so that no backslash splits a multi-byte character.
        if (special) out.push_back('\\');
        out.push_back(ch);
    }
    return out;
}

std::u32string scalars(std::string_view s) {
    std::u32string out;
    for (int32_t i = 0, len = static_cast<int32_t>(s.size()); i < len;) {
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, len, c);
        // Each ill-formed sequence gives one U+FFFD, so scalars followed by fromScalars repairs a
        // text.
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

std::string fromScalars(std::u32string_view s) {
    std::string out;
    for (char32_t c : s) {
        uint8_t buf[4];
        int32_t n = 0;
        UBool error = false;
        U8_APPEND(buf, n, 4, static_cast<UChar32>(c), error);
        // Surrogates and values past U+10FFFF have no UTF-8 form; U8_APPEND reports them as
        // errors.
        if (error) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
        }
    }
    return out;
}

std::vector<std::string> words(std::string_view s) {
    std::vector<std::string> out;
    std::string current;
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    for (int32_t i = 0, len = static_cast<int32_t>(s.size()); i < len;) {
        int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, len, c);
        // A negative c is ill-formed input; it counts as part of a word and its bytes are copied
        // unchanged.
        if (c >= 0 && (u_isUWhiteSpace(c) || isTrimWhitespaceOrNewline(static_cast<char32_t>(c)))) {
            if (!current.empty()) out.push_back(std::move(current));
            // A moved-from string holds an unspecified value, so it is cleared before the next
            // word.
            current.clear();
        } else {
            current.append(s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        }
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

std::string replacingAll(std::string s, std::string_view from, std::string_view to) {
    // An empty pattern matches at every position, so the loop below would never end.
    if (from.empty()) return s;
    // The search resumes behind the inserted text. With "aaa", "a" and "aa" the matches lie at 0,
    // 2 and 4, giving six letters.
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
        s.replace(at, from.size(), to);
    }
    return s;
}

}  // namespace platform::text
