#include <string>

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

}  // namespace velmar
