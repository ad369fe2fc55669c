#include <string>
#include <vector>

#include "core/text/czech_normalizer.h"
#include "core/text/regex_cache.h"
#include "platform/text/text.h"
#include "platform/text/utf16_range.h"

namespace velmar {

namespace {

// A run of letters, a run of digits with an optional ":" and two digits
// (‹9:30›), or one other character; each with the white space before it.
constexpr std::string_view kTokenPattern = R"((\s*)(\p{L}+|\d+(?::\d{2})?|[^\s\p{L}\d]))";

Token::Kind kindOf(std::string_view text) {
    if (platform::text::isLetter(text)) return Token::Kind::word;
    if (platform::text::isNumber(text)) return Token::Kind::number;
    return Token::Kind::punct;
}

}  // namespace

CzechNormalizer::Tokens CzechNormalizer::tokenize(std::string_view text) {
    static const auto expression = RegexCache::shared().regex(kTokenPattern);
    Tokens tokens;
    if (!expression) return tokens;
    std::u16string utf16 = platform::toUtf16(text);
    // Trailing white space makes no token, and searching it from every
    // position in it is quadratic. White space lies in the BMP, and "\s" is
    // exactly the White_Space property.
    std::size_t end = utf16.size();
    while (end > 0 && platform::text::isWhitespaceScalar(utf16[end - 1])) --end;
    utf16.resize(end);
    for (const auto& match : expression->matches(std::u16string_view(utf16))) {
        Token token;
        token.text = match.groupUtf8(utf16, 2);
        token.space = match.groupUtf8(utf16, 1);
        token.kind = kindOf(token.text);
        token.role = Token::Role::plain;
        tokens.push_back(std::move(token));
    }
    return tokens;
}

std::string CzechNormalizer::joinTokens(const Tokens& tokens) {
    std::string text;
    for (const Token& token : tokens) {
        text += token.space;
        text += token.text;
    }
    return text;
}

std::string CzechNormalizer::word(const Tokens& tokens, std::size_t j) {
    if (j >= tokens.size()) return {};
    return platform::text::lowercased(tokens[j].text);
}

namespace {

// Numbers joined by full stops with no white space: ‹2.1.3›.
bool dotJoined(const CzechNormalizer::Tokens& tokens, std::size_t dot) {
    return dot > 0 && dot + 1 < tokens.size() && tokens[dot].text == "." && tokens[dot].space.empty() &&
           tokens[dot + 1].space.empty() && tokens[dot - 1].kind == Token::Kind::number &&
           tokens[dot + 1].kind == Token::Kind::number;
}

}  // namespace

bool CzechNormalizer::isWrittenCode(const Tokens& tokens, std::size_t j) {
    if (j >= tokens.size() || tokens[j].kind != Token::Kind::number || tokens[j].role != Token::Role::plain) {
        return false;
    }
    const Token& t = tokens[j];
    if (j > 0 && t.space.empty() && tokens[j - 1].kind == Token::Kind::word) return true;
    if (j + 1 < tokens.size() && tokens[j + 1].space.empty() && tokens[j + 1].kind == Token::Kind::word &&
        !isCountOrUnit(word(tokens, j + 1))) {
        return true;
    }

    // Four numbers settle it, so the walk stays short however long the run.
    std::size_t first = j;
    for (int step = 0; step < 3 && first >= 2 && dotJoined(tokens, first - 1); ++step) first -= 2;
    std::vector<std::string_view> numbers{tokens[first].text};
    for (std::size_t k = first; numbers.size() < 4 && dotJoined(tokens, k + 1); k += 2) {
        numbers.push_back(tokens[k + 2].text);
    }
    if (numbers.size() < 3) return false;
    auto within = [](std::string_view text, int64_t low, int64_t high) {
        const auto value = decimalInteger(text);
        return value && *value >= low && *value <= high;
    };
    const bool date = numbers.size() == 3 && within(numbers[0], 1, 31) && within(numbers[1], 1, 12) &&
                      numbers[2].size() == 4 && within(numbers[2], 0, 9999);
    return !date;
}

}  // namespace velmar
