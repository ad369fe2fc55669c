#include "engine/tts-frontend/ssml_processor.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include "engine/tts-frontend/say_as_interpreter.h"
#include "platform/regex/regex.h"
#include "platform/text/text.h"

namespace coravox {

namespace {

using platform::Regex;
using platform::RegexMatch;
using platform::RegexOptions;
using platform::Utf16Range;

struct SsmlPatterns {
    std::shared_ptr<const Regex> phoneme;
    std::shared_ptr<const Regex> sub;
    std::shared_ptr<const Regex> sayAs;
    std::shared_ptr<const Regex> ph;
    std::shared_ptr<const Regex> alphabet;
    std::shared_ptr<const Regex> alias;
    std::shared_ptr<const Regex> interpretAs;
    std::shared_ptr<const Regex> format;
};

// Compiled once; the attribute patterns are constant too, so they are shared as well rather
// than compiled for every element. A value runs to the closing quote of its own kind, so
// alias="don't" keeps its apostrophe; mixed quotes are still read where no such pair is there.
std::shared_ptr<const Regex> attributePattern(std::string_view name) {
    return Regex::compileFixed(R"(\b)" + std::string(name) + R"re(\s*=\s*(?:"([^"]*)"|'([^']*)'|["']([^"']*)["']))re",
                               RegexOptions::caseInsensitive);
}

const SsmlPatterns& ssmlPatterns() {
    static const SsmlPatterns patterns{
        Regex::compileFixed(R"re(<phoneme\s+([^>]+)>([^<]*)</phoneme>)re", RegexOptions::caseInsensitive),
        Regex::compileFixed(R"re(<sub\s+([^>]+)>([^<]*)</sub>)re", RegexOptions::caseInsensitive),
        Regex::compileFixed(R"re(<say-as\s+([^>]+)>([^<]*)</say-as>)re", RegexOptions::caseInsensitive),
        attributePattern("ph"),
        attributePattern("alphabet"),
        attributePattern("alias"),
        attributePattern("interpret-as"),
        attributePattern("format"),
    };
    return patterns;
}

// Characters that keep a word together: apostrophe, modifier letter apostrophe, single
// high-reversed-9 quotation mark, reversed prime, prime.
constexpr std::array<char16_t, 5> kSsmlApostrophes{u'\u0027', u'\u02BC', u'\u201B', u'\u2035', u'\u2032'};

}  // namespace

namespace SSMLTagParser {

namespace {

std::optional<std::u16string_view> captureGroup(const RegexMatch& match, std::u16string_view text,
                                                std::size_t group) {
    auto range = match.group(group);
    if (!range) return std::nullopt;
    return platform::slice(text, *range);
}

// The value from whichever of the three quotings matched.
std::optional<std::string> ssmlAttribute(const Regex& pattern, std::u16string_view attributes) {
    auto match = pattern.firstMatch(attributes);
    if (!match) return std::nullopt;
    for (std::size_t group = 1; group <= 3; ++group) {
        if (auto value = captureGroup(*match, attributes, group)) return platform::toUtf8(*value);
    }
    return std::nullopt;
}

struct SsmlElementParts {
    std::u16string_view attributes;
    std::string content;
};

std::optional<SsmlElementParts> ssmlElementParts(const RegexMatch& match, std::u16string_view text) {
    auto attributes = captureGroup(match, text, 1);
    auto content = captureGroup(match, text, 2);
    if (!attributes || !content) return std::nullopt;
    return SsmlElementParts{*attributes, platform::toUtf8(*content)};
}

std::optional<SSMLParsedTag::TagType> parsePhonemeTag(const RegexMatch& match, std::u16string_view text) {
    auto parts = ssmlElementParts(match, text);
    if (!parts) return std::nullopt;
    const auto& patterns = ssmlPatterns();
    auto ph = ssmlAttribute(*patterns.ph, parts->attributes);
    if (!ph) return std::nullopt;
    auto alphabet = ssmlAttribute(*patterns.alphabet, parts->attributes).value_or("ipa");
    return SSMLParsedTag::Phoneme{std::move(alphabet), std::move(*ph), std::move(parts->content)};
}

std::optional<SSMLParsedTag::TagType> parseSubTag(const RegexMatch& match, std::u16string_view text) {
    auto parts = ssmlElementParts(match, text);
    if (!parts) return std::nullopt;
    auto alias = ssmlAttribute(*ssmlPatterns().alias, parts->attributes);
    if (!alias) return std::nullopt;
    return SSMLParsedTag::Sub{std::move(*alias), std::move(parts->content)};
}

std::optional<SSMLParsedTag::TagType> parseSayAsTag(const RegexMatch& match, std::u16string_view text) {
    auto parts = ssmlElementParts(match, text);
    if (!parts) return std::nullopt;
    const auto& patterns = ssmlPatterns();
    auto interpretAs = ssmlAttribute(*patterns.interpretAs, parts->attributes);
    if (!interpretAs) return std::nullopt;
    auto format = ssmlAttribute(*patterns.format, parts->attributes);
    return SSMLParsedTag::SayAs{std::move(*interpretAs), std::move(format), std::move(parts->content)};
}

using SsmlTagReader = std::optional<SSMLParsedTag::TagType> (*)(const RegexMatch&, std::u16string_view);

struct SsmlElementKind {
    const Regex* pattern;
    std::u16string_view name;  // lower case, as the pattern spells it
    SsmlTagReader read;
};

// The element name at `at`, in any letter case (the foldings the pattern's case-insensitive
// match allows: "ſ" counts as "s", the Kelvin sign as "k").
bool ssmlNameAt(std::u16string_view text, std::size_t at, std::u16string_view name) {
    if (at > text.size() || text.size() - at < name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (u_foldCase(static_cast<UChar32>(text[at + i]), U_FOLD_CASE_DEFAULT) != static_cast<UChar32>(name[i])) {
            return false;
        }
    }
    return true;
}

// All matches of one element pattern, as a search of the whole text would find them. A match
// runs from a "<" to the first ">" after it, then to the next "<", which must open the closing
// tag. So every match starts in the stretch before some ">" and lies within that stretch plus
// the content after it. Searching those windows alone, and only where the closing tag is there,
// keeps the work linear where a search of the whole text goes quadratic on many openings
// without a ">".
void ssmlAppendMatches(std::u16string_view text, const SsmlElementKind& kind, std::vector<SSMLParsedTag>& tags) {
    const std::size_t closingLength = kind.name.size() + 3;  // "</" name ">"
    std::size_t stretchStart = 0;
    for (std::size_t close = text.find(u'>'); close != std::u16string_view::npos;
         stretchStart = close + 1, close = text.find(u'>', close + 1)) {
        if (text.substr(stretchStart, close - stretchStart).find(u'<') == std::u16string_view::npos) continue;
        const std::size_t closing = text.find(u'<', close + 1);
        if (closing == std::u16string_view::npos) return;
        if (text.size() - closing < closingLength || text[closing + 1] != u'/' ||
            !ssmlNameAt(text, closing + 2, kind.name) || text[closing + closingLength - 1] != u'>') {
            continue;
        }
        const std::u16string_view window = text.substr(stretchStart, closing + closingLength - stretchStart);
        auto match = kind.pattern->firstMatch(window);
        if (!match || match->range().location >= static_cast<int64_t>(close - stretchStart)) continue;
        for (auto& group : match->groups) {
            if (group) group->location += static_cast<int64_t>(stretchStart);
        }
        if (auto type = kind.read(*match, text)) tags.push_back({std::move(*type), match->range()});
    }
}

std::vector<SSMLParsedTag> ssmlParseTags(std::u16string_view input) {
    const auto& patterns = ssmlPatterns();
    const std::array<SsmlElementKind, 3> kinds{{
        {patterns.phoneme.get(), u"phoneme", &parsePhonemeTag},
        {patterns.sub.get(), u"sub", &parseSubTag},
        {patterns.sayAs.get(), u"say-as", &parseSayAsTag},
    }};
    std::vector<SSMLParsedTag> tags;
    for (const auto& kind : kinds) ssmlAppendMatches(input, kind, tags);
    std::stable_sort(tags.begin(), tags.end(), [](const SSMLParsedTag& a, const SSMLParsedTag& b) {
        return a.range.location > b.range.location;
    });
    return tags;
}

}  // namespace

std::vector<SSMLParsedTag> parseTags(std::string_view input) { return ssmlParseTags(platform::toUtf16(input)); }

}  // namespace SSMLTagParser

namespace {

char32_t ssmlScalarAt(std::u16string_view text, std::size_t& i) {
    char16_t lead = text[i++];
    if (U16_IS_LEAD(lead) && i < text.size() && U16_IS_TRAIL(text[i])) {
        return static_cast<char32_t>(U16_GET_SUPPLEMENTARY(lead, text[i++]));
    }
    return lead;
}

bool ssmlIsEmoji(std::u16string_view character) {
    for (std::size_t i = 0; i < character.size();) {
        auto c = static_cast<UChar32>(ssmlScalarAt(character, i));
        if (u_hasBinaryProperty(c, UCHAR_EMOJI) || u_hasBinaryProperty(c, UCHAR_EMOJI_PRESENTATION)) {
            return true;
        }
    }
    return false;
}

bool ssmlIsWordCharacter(std::u16string_view character) {
    if (character.empty()) return false;
    std::size_t i = 0;
    char32_t first = ssmlScalarAt(character, i);
    if (platform::text::isLetterScalar(first) || platform::text::isNumberScalar(first)) return true;
    if (character.size() == 1 &&
        std::find(kSsmlApostrophes.begin(), kSsmlApostrophes.end(), character[0]) != kSsmlApostrophes.end()) {
        return true;
    }
    return ssmlIsEmoji(character);
}

// Words before each of `positions` (ascending, within the text), in one pass over the
// characters. A character that straddles a position is cut there, as it would be in the text
// before that position.
std::vector<int64_t> ssmlWordCountsBefore(std::u16string_view text, const std::vector<int64_t>& positions) {
    std::vector<int64_t> counts;
    counts.reserve(positions.size());
    if (positions.empty()) return counts;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !characters) std::abort();
    const icu::UnicodeString alias(false, text.data(), static_cast<int32_t>(text.size()));
    characters->setText(alias);

    int64_t counter = 0;
    bool insideWord = false;
    std::size_t next = 0;
    int64_t start = characters->first();
    for (int32_t end = characters->next(); next < positions.size(); end = characters->next()) {
        const int64_t stop = end == icu::BreakIterator::DONE ? static_cast<int64_t>(text.size()) : end;
        while (next < positions.size() && positions[next] < stop) {
            int64_t count = counter;
            if (positions[next] > start) {
                bool word = ssmlIsWordCharacter(
                    text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(positions[next] - start)));
                if (insideWord && !word) ++count;
            }
            counts.push_back(count);
            ++next;
        }
        if (end == icu::BreakIterator::DONE) {
            // Positions at the end of the text.
            while (next < positions.size()) {
                counts.push_back(counter);
                ++next;
            }
            break;
        }
        bool word = ssmlIsWordCharacter(
            text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
        if (word) {
            insideWord = true;
        } else if (insideWord) {
            ++counter;
            insideWord = false;
        }
        start = end;
    }
    return counts;
}

// Markup left after the three elements: tags of any name, comments, processing instructions
// and entities. Positions are UTF-16 units.

bool ssmlIsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

bool ssmlIsNameStart(char16_t c) { return ssmlIsAsciiLetter(c) || c == u'_' || c == u':' || (c >= 0x80 && u_isalpha(c)); }

bool ssmlIsNameCharacter(char16_t c) {
    return ssmlIsNameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.' || (c >= 0x80 && u_isdigit(c));
}

bool ssmlIsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// The end of the name starting at `at`, or `at` when none starts there.
std::size_t ssmlNameEnd(std::u16string_view text, std::size_t at) {
    if (at >= text.size() || !ssmlIsNameStart(text[at])) return at;
    ++at;
    while (at < text.size() && ssmlIsNameCharacter(text[at])) ++at;
    return at;
}

std::size_t ssmlSkipSpaces(std::u16string_view text, std::size_t at) {
    while (at < text.size() && ssmlIsSpace(text[at])) ++at;
    return at;
}

struct SsmlMarkup {
    std::size_t length = 0;
    bool isBreak = false;
};

// text.find(needle, from) for searches whose starts only move forward, remembering the last
// answer: the searches of one pass then read each stretch of the text once, so a text full of
// unclosed comments or quotes costs linear time.
class SsmlForwardFind {
public:
    explicit SsmlForwardFind(std::u16string_view needle) : needle_(needle) {}

    std::size_t operator()(std::u16string_view text, std::size_t from) {
        if (!searched_ || from < from_ || (found_ != std::u16string_view::npos && from > found_)) {
            from_ = from;
            found_ = text.find(needle_, from);
            searched_ = true;
        }
        return found_;
    }

private:
    std::u16string_view needle_;
    bool searched_ = false;
    std::size_t from_ = 0;
    std::size_t found_ = std::u16string_view::npos;
};

struct SsmlFinders {
    SsmlForwardFind commentEnd{u"-->"};
    SsmlForwardFind instructionEnd{u"?>"};
    SsmlForwardFind doubleQuote{u"\""};
    SsmlForwardFind singleQuote{u"'"};
};

// The tag, comment or processing instruction at text[at] == '<', or none when that "<" starts
// none and stays as text ("a < b", "x<y and y>z", "<3"). A start tag's attributes are
// name=value pairs, the value quoted or a run without spaces, quotes or angle brackets.
std::optional<SsmlMarkup> ssmlMarkupAt(std::u16string_view text, std::size_t at, SsmlFinders& finders) {
    const std::u16string_view rest = text.substr(at);
    const auto closedBy = [&](std::size_t from, SsmlForwardFind& end, std::size_t endLength) -> std::optional<SsmlMarkup> {
        const std::size_t found = end(text, at + from);
        if (found == std::u16string_view::npos) return std::nullopt;
        return SsmlMarkup{found - at + endLength, false};
    };
    if (rest.starts_with(u"<!--")) return closedBy(4, finders.commentEnd, 3);
    if (rest.starts_with(u"<?")) return closedBy(2, finders.instructionEnd, 2);

    const bool endTag = rest.starts_with(u"</");
    const std::size_t nameStart = endTag ? 2 : 1;
    const std::size_t nameEnd = ssmlNameEnd(rest, nameStart);
    if (nameEnd == nameStart) return std::nullopt;
    bool isBreak = !endTag && nameEnd - nameStart == 5;
    for (std::size_t i = 0; isBreak && i < 5; ++i) {
        isBreak = u_tolower(rest[nameStart + i]) == static_cast<UChar32>(u"break"[i]);
    }
    std::size_t i = nameEnd;
    if (endTag) {
        i = ssmlSkipSpaces(rest, i);
        if (i < rest.size() && rest[i] == u'>') return SsmlMarkup{i + 1, false};
        return std::nullopt;
    }
    while (true) {
        const std::size_t afterSpaces = ssmlSkipSpaces(rest, i);
        if (afterSpaces >= rest.size()) return std::nullopt;
        if (rest[afterSpaces] == u'>') return SsmlMarkup{afterSpaces + 1, isBreak};
        if (rest.substr(afterSpaces).starts_with(u"/>")) return SsmlMarkup{afterSpaces + 2, isBreak};
        // Another attribute needs white space before it.
        if (afterSpaces == i) return std::nullopt;
        const std::size_t attributeEnd = ssmlNameEnd(rest, afterSpaces);
        if (attributeEnd == afterSpaces) return std::nullopt;
        i = ssmlSkipSpaces(rest, attributeEnd);
        if (i >= rest.size() || rest[i] != u'=') return std::nullopt;
        i = ssmlSkipSpaces(rest, i + 1);
        if (i >= rest.size()) return std::nullopt;
        if (rest[i] == u'"' || rest[i] == u'\'') {
            SsmlForwardFind& quote = rest[i] == u'"' ? finders.doubleQuote : finders.singleQuote;
            const std::size_t close = quote(text, at + i + 1);
            if (close == std::u16string_view::npos) return std::nullopt;
            i = close - at + 1;
        } else {
            const std::size_t valueStart = i;
            while (i < rest.size() && !ssmlIsSpace(rest[i]) && rest[i] != u'"' && rest[i] != u'\'' && rest[i] != u'<' &&
                   rest[i] != u'>' && rest[i] != u'=' && !rest.substr(i).starts_with(u"/>")) {
                ++i;
            }
            if (i == valueStart) return std::nullopt;
        }
    }
}

struct SsmlEntity {
    char32_t scalar = 0;
    std::size_t length = 0;
};

// One of the five XML entities or a numeric character reference at text[at] == '&'.
std::optional<SsmlEntity> ssmlEntityAt(std::u16string_view text, std::size_t at) {
    const std::u16string_view rest = text.substr(at);
    static constexpr std::pair<std::u16string_view, char32_t> named[] = {
        {u"&amp;", U'&'}, {u"&lt;", U'<'}, {u"&gt;", U'>'}, {u"&quot;", U'"'}, {u"&apos;", U'\''}};
    for (const auto& [name, scalar] : named) {
        if (rest.starts_with(name)) return SsmlEntity{scalar, name.size()};
    }
    if (!rest.starts_with(u"&#")) return std::nullopt;
    const bool hex = rest.size() > 2 && (rest[2] == u'x' || rest[2] == u'X');
    std::size_t i = hex ? 3 : 2;
    const std::size_t digitsStart = i;
    std::uint32_t value = 0;
    for (; i < rest.size() && i - digitsStart < 8; ++i) {
        const char16_t c = rest[i];
        int digit = -1;
        if (c >= u'0' && c <= u'9') digit = c - u'0';
        if (hex && c >= u'a' && c <= u'f') digit = c - u'a' + 10;
        if (hex && c >= u'A' && c <= u'F') digit = c - u'A' + 10;
        if (digit < 0) break;
        value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
    }
    if (i == digitsStart || i >= rest.size() || rest[i] != u';') return std::nullopt;
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return SsmlEntity{static_cast<char32_t>(value), i + 1};
}

// The scalar ending at `end` (exclusive) or starting at `at`; 0 when there is none.
char32_t ssmlScalarBefore(std::u16string_view text, std::size_t end) {
    if (end == 0) return 0;
    const char16_t last = text[end - 1];
    if (U16_IS_TRAIL(last) && end >= 2 && U16_IS_LEAD(text[end - 2])) {
        return static_cast<char32_t>(U16_GET_SUPPLEMENTARY(text[end - 2], last));
    }
    return last;
}

char32_t ssmlScalarFrom(std::u16string_view text, std::size_t at) {
    if (at >= text.size()) return 0;
    return ssmlScalarAt(text, at);
}

bool ssmlIsWordScalar(char32_t c) {
    return c != 0 && (platform::text::isLetterScalar(c) || platform::text::isNumberScalar(c));
}

bool ssmlIsPunctuationScalar(char32_t c) { return c != 0 && u_ispunct(static_cast<UChar32>(c)); }

// Marks that end a sentence or clause: a word after them, behind a tag, needs a space
// ("<s>One.</s><s>Two</s>"), as a word after a word does.
bool ssmlNeedsSpaceAfter(char32_t c) {
    return ssmlIsWordScalar(c) || c == U'.' || c == U',' || c == U';' || c == U':' || c == U'!' || c == U'?' ||
           c == U'\u2026';
}

struct SsmlCleaned {
    std::u16string text;
    std::vector<int64_t> positions;
};

// The text without markup; each of `positions` (ascending) moved to where its text now starts.
// A removed tag before a word leaves a space after a word or a sentence or clause mark; a break
// leaves a comma unless punctuation stands next to it.
SsmlCleaned ssmlWithoutMarkup(std::u16string_view in, const std::vector<int64_t>& positions) {
    SsmlCleaned out;
    out.text.reserve(in.size());
    out.positions.reserve(positions.size());
    std::size_t next = 0;
    const auto placeUpTo = [&](std::size_t at) {
        while (next < positions.size() && positions[next] <= static_cast<int64_t>(at)) {
            out.positions.push_back(static_cast<int64_t>(out.text.size()));
            ++next;
        }
    };
    const auto lastNonSpace = [&] {
        std::size_t end = out.text.size();
        while (end > 0 && platform::text::isWhitespaceScalar(ssmlScalarBefore(out.text, end))) --end;
        return ssmlScalarBefore(out.text, end);
    };
    SsmlFinders finders;
    std::size_t i = 0;
    while (true) {
        placeUpTo(i);
        if (i >= in.size()) break;
        if (in[i] == u'<') {
            if (const auto markup = ssmlMarkupAt(in, i, finders)) {
                const std::size_t after = i + markup->length;
                std::size_t nextText = after;
                while (nextText < in.size() && platform::text::isWhitespaceScalar(ssmlScalarFrom(in, nextText))) {
                    ++nextText;
                }
                const char32_t before = lastNonSpace();
                const bool pause = markup->isBreak && before != 0 && !ssmlIsPunctuationScalar(before) &&
                                   !ssmlIsPunctuationScalar(ssmlScalarFrom(in, nextText));
                if (pause) {
                    while (!out.text.empty() &&
                           platform::text::isWhitespaceScalar(ssmlScalarBefore(out.text, out.text.size()))) {
                        out.text.pop_back();
                    }
                    const auto size = static_cast<int64_t>(out.text.size());
                    for (auto p = out.positions.rbegin(); p != out.positions.rend() && *p > size; ++p) *p = size;
                    out.text += u',';
                }
                if (ssmlNeedsSpaceAfter(ssmlScalarBefore(out.text, out.text.size())) &&
                           ssmlIsWordScalar(ssmlScalarFrom(in, after))) {
                    out.text += u' ';
                }
                i = after;
                continue;
            }
        } else if (in[i] == u'&') {
            if (const auto entity = ssmlEntityAt(in, i)) {
                const char32_t scalar = entity->scalar;
                platform::appendUtf16(out.text, platform::text::fromScalars(std::u32string_view(&scalar, 1)));
                i += entity->length;
                continue;
            }
        }
        out.text += in[i++];
    }
    return out;
}

}  // namespace

namespace SSMLProcessor {

SSMLProcessingResult process(std::string_view input) {
    if (input.find('<') == std::string_view::npos && input.find('&') == std::string_view::npos) {
        return {std::string(input), {}};
    }

    const std::u16string source = platform::toUtf16(input);
    // The Unicode library counts positions in 32-bit integers; a longer text is left alone.
    if (source.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
        return {std::string(input), {}};
    }
    const std::vector<SSMLParsedTag> tags = SSMLTagParser::ssmlParseTags(source);

    // The elements never overlap, so replacing them last to first as edits of one working text
    // gives the text written here in one pass from the first element to the last.
    struct Placed {
        const SSMLParsedTag::Phoneme* phoneme;
        int64_t wordStart;  // where the content begins in the returned text
    };
    std::vector<Placed> placed;  // first element first
    std::u16string out;
    out.reserve(source.size());
    int64_t cursor = 0;
    for (auto tag = tags.rbegin(); tag != tags.rend(); ++tag) {
        const Utf16Range range = tag->range;
        if (range.location < cursor || range.end() > static_cast<int64_t>(source.size())) continue;
        out.append(source, static_cast<std::size_t>(cursor), static_cast<std::size_t>(range.location - cursor));
        if (const auto* phoneme = std::get_if<SSMLParsedTag::Phoneme>(&tag->type)) {
            placed.push_back({phoneme, static_cast<int64_t>(out.size())});
            platform::appendUtf16(out, phoneme->content);
        } else if (const auto* sub = std::get_if<SSMLParsedTag::Sub>(&tag->type)) {
            platform::appendUtf16(out, sub->alias);
        } else if (const auto* sayAs = std::get_if<SSMLParsedTag::SayAs>(&tag->type)) {
            std::optional<std::string_view> format;
            if (sayAs->format) format = *sayAs->format;
            platform::appendUtf16(out, SayAsInterpreter::interpret(sayAs->content, sayAs->interpretAs, format));
        }
        cursor = range.end();
    }
    out.append(source, static_cast<std::size_t>(cursor));

    // What no element covers is markup too: tags, comments and entities are not read aloud.
    std::vector<int64_t> starts;
    starts.reserve(placed.size());
    for (const auto& p : placed) starts.push_back(p.wordStart);
    const SsmlCleaned cleaned = ssmlWithoutMarkup(out, starts);
    // Counted in the returned text: that is the text the synthesizer matches the overrides to.
    const std::vector<int64_t> counts = ssmlWordCountsBefore(cleaned.text, cleaned.positions);

    SSMLProcessingResult result;
    result.phoneticOverrides.reserve(placed.size());
    // In the order the elements are replaced, last first, so that ties keep that order.
    for (std::size_t i = placed.size(); i-- > 0;) {
        const auto& phoneme = *placed[i].phoneme;
        result.phoneticOverrides.push_back({counts[i], phonemeTokens(phoneme.ph), unicodeScalarStrings(phoneme.ph),
                                            phoneme.ph, platform::text::trimmingWhitespace(phoneme.content)});
    }
    std::stable_sort(result.phoneticOverrides.begin(), result.phoneticOverrides.end(),
                     [](const TtsPhoneticOverride& a, const TtsPhoneticOverride& b) {
                         return a.wordIndex < b.wordIndex;
                     });
    result.text = platform::toUtf8(cleaned.text);
    return result;
}

std::string withoutMarkup(std::string_view text) {
    return platform::toUtf8(ssmlWithoutMarkup(platform::toUtf16(text), {}).text);
}

int64_t wordIndexBefore(std::string_view text, int64_t position) {
    const std::u16string u = platform::toUtf16(text);
    const int64_t clamped = std::clamp<int64_t>(position, 0, static_cast<int64_t>(u.size()));
    return ssmlWordCountsBefore(u, {clamped}).front();
}

bool isEmojiCharacter(std::string_view character) { return ssmlIsEmoji(platform::toUtf16(character)); }

std::vector<std::string> phonemeTokens(std::string_view ph) {
    std::string trimmed = platform::text::trimmingWhitespace(ph);
    if (trimmed.find(' ') == std::string::npos) return {std::move(trimmed)};
    std::vector<std::string> tokens;
    std::size_t start = 0;
    while (start <= trimmed.size()) {
        std::size_t space = trimmed.find(' ', start);
        if (space == std::string::npos) space = trimmed.size();
        if (space > start) tokens.push_back(trimmed.substr(start, space - start));
        start = space + 1;
    }
    return tokens;
}

std::vector<std::string> unicodeScalarStrings(std::string_view ph) {
    std::vector<std::string> out;
    for (char32_t c : platform::text::scalars(ph)) out.push_back(platform::text::fromScalars(std::u32string_view(&c, 1)));
    return out;
}

}  // namespace SSMLProcessor

}  // namespace coravox
